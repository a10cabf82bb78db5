#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::service {

// The registered reason phrase of an HTTP status code, or an empty view.
std::string_view reason_phrase(int status);

// "404 Not Found"; "599 <unknown status code>" for an unregistered code.
std::string status_text(int status);

}  // namespace corvane_ai::service
