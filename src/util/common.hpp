#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::util {

bool is_valid_utf8(std::string_view text);

// `text` as it can be shown on a terminal without acting on it: control
// characters other than tab and line break (C0, DEL and C1, also as UTF-8)
// become a visible \xNN, so that text from a reply, a file or the environment
// cannot move the cursor, rewrite the screen or set the clipboard.
std::string terminal_safe(std::string_view text);

// Equality of two texts, ASCII letters compared without regard to case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The boolean a word stands for, case-insensitive: y/yes/t/true/on/1 and
// n/no/f/false/off/0; no value for any other word.
std::optional<bool> parse_bool_word(std::string_view word);

// A path as messages show it: UTF-8, with forward slashes on every platform.
std::string display_path(const std::filesystem::path& path);

}  // namespace corvane_ai::util
