#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::util {

// Appends `text` as a JSON string literal: quotes, backslashes and control
// characters escaped, everything else (UTF-8 included) copied as it is.
void append_json_string(std::string& out, std::string_view text);

// Compact JSON text laid out with two-space indentation and ": " after keys.
// Only whitespace is added: every token, numbers included, stays as written.
std::string indent_json(std::string_view compact);

}  // namespace corvane_ai::util
