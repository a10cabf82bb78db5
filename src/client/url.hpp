#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::client::url {

// Parses `text` as an absolute http or https URL and returns it in normalised
// form. Throws an Error with the reason, e.g. "relative URL without a base".
std::string parse_absolute(std::string_view text);

}  // namespace corvane_ai::client::url
