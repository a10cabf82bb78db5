#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace corvane_ai::text {

// RFC 3339 date-time with a mandatory offset, e.g. 2025-05-01T09:30:00.5+02:00;
// nothing when `s` is not one or lies outside the range of the result.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> parse_rfc3339(std::string_view s);

}  // namespace corvane_ai::text
