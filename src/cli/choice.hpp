#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/usage_error.hpp"
#include "types/output_format.hpp"

namespace corvane_ai::cli {

// One accepted word of an enumerated option, its help and its value.
template <typename T>
struct Choice {
  std::string_view word;
  std::string_view help;
  T value;
};

// The words and their help, as the help lists them.
template <typename T>
std::vector<std::pair<std::string, std::string>> possible_values(
    const std::vector<Choice<T>>& choices) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& choice : choices) values.emplace_back(choice.word, choice.help);
  return values;
}

// The value of `word`; a usage error listing the accepted words otherwise.
// `option` is the option as usage lines show it, "--format <FORMAT>".
template <typename T>
T parse_choice(const std::vector<Choice<T>>& choices, const std::string& word,
               const std::string& option) {
  UsageError error{.kind = UsageError::Kind::InvalidValue, .word = word, .option = option};
  for (const auto& choice : choices) {
    if (choice.word == word) return choice.value;
    error.accepted.emplace_back(choice.word);
  }
  throw error;
}

}  // namespace corvane_ai::cli

namespace corvane_ai::cli {

// The --format choice of the commands that print records.
inline const std::vector<Choice<types::OutputFormat>> k_format_choices = {
    {"human", "Human-readable format", types::OutputFormat::Human},
    {"json", "JSON format", types::OutputFormat::Json},
    {"toml", "TOML format", types::OutputFormat::Toml},
};

}  // namespace corvane_ai::cli
