/*
 * Looks up one reply header by scanning the list in order; the returned view points into
 * `headers`, which must outlive it.
 */
#include "service/headers.hpp"

#include "text/bool_words.hpp"

namespace corvane_ai::service {

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (text::equals_ignoring_case(header.name, name)) {
      return header.value;
    }
  }
  return std::nullopt;
}

}  // namespace corvane_ai::service
