#include "documents/endpoint.hpp"

#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "logging/logging.hpp"

namespace corvane_ai::documents {

namespace {

// The reader's log target before it moved here; log filters name it.
constexpr const char* k_target = "corvane_ai::client::models";

}  // namespace

EndpointMatcher endpoint_matcher_from_text(std::string_view text) {
  EndpointMatcher matcher;
  auto start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text[start] == '{') {
    // Text that looks like a matcher is one: a mistake in it must not
    // silently select a path nobody has.
    try {
      matcher = service::models::read_json<EndpointMatcher>(text);
    } catch (const std::exception& error) {
      throw Error(
          fmt::format("Invalid endpoint matcher: {}; the keys are `path`, `methods`, "
                      "`status_codes` and `operation_id` (or `operationId`)",
                      error.what()));
    }
  } else {
    CORVANE_INFO(k_target, "Unable to parse endpoint matcher JSON. Assuming it is a path: {}",
                 text);
    matcher = EndpointMatcher{.path = std::string(text)};
  }
  if (!matcher.status_codes) matcher.status_codes = std::vector<std::string>{"2xx"};
  return matcher;
}

}  // namespace corvane_ai::documents
