/*
 * Formats whole seconds; minutes are not carried into hours, so 3725 seconds gives "62m 05s".
 */
#include "text/duration.hpp"

#include <fmt/format.h>

namespace corvane_ai::text {

std::string duration_text(std::chrono::seconds duration) {
  auto seconds = duration.count();
  if (seconds < 60) return fmt::format("{}s", seconds);
  return fmt::format("{}m {:02}s", seconds / 60, seconds % 60);
}

}  // namespace corvane_ai::text
