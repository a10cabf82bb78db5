#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "grammar/rows.hpp"

// Rows and values several commands share.
namespace corvane_ai::commands {

// The --format choice of the commands that print records, in the order of
// types::OutputFormat.
inline const std::initializer_list<grammar::Choice> k_format_choices = {
    {"human", "Human-readable format"},
    {"json", "JSON format"},
    {"toml", "TOML format"},
};

// The --format option of a command, filling the field `bind` names with the
// index of one of `choices`.
inline grammar::OptionRow format_option(
    void (*bind)(void*, const grammar::Found&), grammar::Group group = grammar::Group::Own,
    std::initializer_list<grammar::Choice> choices = k_format_choices) {
  return {.name = "format",
          .kind = grammar::Kind::Value,
          .value_name = "FORMAT",
          .help = "Output format",
          .choices = choices,
          .default_value = "human",
          .group = group,
          .bind = bind};
}

// The language names completion offers for -l.
std::vector<std::string> language_names();

}  // namespace corvane_ai::commands
