/*
 * Finds a header by scanning in order; the result is a view into `headers`, valid while that stays
 * unchanged.
 */
#include "util/headers.hpp"

#include "util/common.hpp"

namespace corvane_ai::util {

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equals_ignoring_case(header.name, name)) {
      return header.value;
    }
  }
  return std::nullopt;
}

}  // namespace corvane_ai::util
