#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::util {

// Validates JSON text and removes insignificant whitespace in one pass,
// streaming from tokens to text without building a tree. Numbers stay
// exactly as written; strings come out escaped the way append_json_string
// escapes, whatever escapes the source used. Throws an Error with the
// problem and its line and column.
std::string minify_json(std::string_view text);

}  // namespace corvane_ai::util
