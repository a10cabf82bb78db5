#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane_ai::text {

// Appends `text` as a JSON string literal: quotes, backslashes and control
// characters escaped, everything else (UTF-8 included) copied as it is.
void append_json_string(std::string& out, std::string_view text);

// The offset of the first byte at or after `from` that a JSON string cannot
// hold as it is (a control character, a quote, a backslash) or, with
// `stop_at_non_ascii`, a byte of a multi-byte character; text.size() if none.
std::size_t find_json_special(std::string_view text, std::size_t from,
                              bool stop_at_non_ascii = false);

// Compact JSON text laid out with two-space indentation and ": " after keys.
// Only whitespace is added: every token, numbers included, stays as written.
std::string indent_json(std::string_view compact);

}  // namespace corvane_ai::text
