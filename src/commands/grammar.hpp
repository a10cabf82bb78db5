#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "grammar/spec.hpp"

// Rows and values several commands share.
namespace corvane_ai::commands {

// The --format choice of the commands that print records, in the order of
// types::OutputFormat.
inline const std::initializer_list<grammar::Choice> k_format_choices = {
    {"human", "Human-readable format"},
    {"json", "JSON format"},
    {"toml", "TOML format"},
};

// The language names completion offers for -l.
std::vector<std::string> language_names();

}  // namespace corvane_ai::commands
