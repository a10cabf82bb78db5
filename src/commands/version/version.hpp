#pragma once

#include "grammar/matches.hpp"
#include "grammar/rows.hpp"
#include "terminal/printer.hpp"

namespace corvane_ai::commands::version {

struct VersionArgs {};

extern const grammar::CommandRow k_command;

// "corvane-ai " and the version display. It needs no more of the run than
// its printer.
void run(const VersionArgs& args, const terminal::Printer& printer);

}  // namespace corvane_ai::commands::version
