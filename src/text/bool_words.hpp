#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::text {

// Equality of two texts, ASCII letters compared without regard to case.
bool equals_ignoring_case(std::string_view a, std::string_view b);
// `text` with its ASCII letters in lower case; other bytes kept.
std::string ascii_lower(std::string text);

// The boolean a word stands for, case-insensitive: y/yes/t/true/on/1 and
// n/no/f/false/off/0; no value for any other word.
std::optional<bool> parse_bool_word(std::string_view word);

}  // namespace corvane_ai::text
