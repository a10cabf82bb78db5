#pragma once

#include <chrono>
#include <string>

namespace corvane_ai::text {

// A wait as people read it: "12s" under a minute, "2m 05s" from one on.
std::string duration_text(std::chrono::seconds duration);

}  // namespace corvane_ai::text
