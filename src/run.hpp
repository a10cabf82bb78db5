#pragma once

#include <string>
#include <vector>

#include "cli.hpp"

namespace corvane_ai {

// Initialises logging, loads the configuration, completes it with the global
// options and runs the chosen command. Throws an Error on failure.
void run(Cli cli);

// The process entry: parses the arguments, runs, reports. Returns the exit
// status (0 or 1; the parser's own answers may give 2).
int main_entry(const std::vector<std::string>& args);

}  // namespace corvane_ai
