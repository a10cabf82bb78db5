#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::util {

// Appends `text` as a JSON string literal: quotes, backslashes and control
// characters escaped, everything else (UTF-8 included) copied as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace corvane_ai::util
