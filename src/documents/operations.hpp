#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/models.hpp"

// The operations of an OpenAPI document (compact JSON text, as
// documents::openapi::read_document makes it) and which of them an endpoint
// matcher selects, decided here as the service documents its rules.
namespace corvane_ai::documents {

using service::models::EndpointMatcher;

struct Operation {
  std::string path;    // as the document writes it: "/pets/{petId}"
  std::string method;  // lower case: "get"
  std::optional<std::string> operation_id;

  bool operator==(const Operation&) const = default;
};

// Whether the document has an `openapi` or a `swagger` member at its top.
bool is_openapi_document(std::string_view document);

// Every operation (path item x HTTP method: get, put, post, delete, options,
// head, patch, trace), in document order. Throws an Error "NAME is not an
// OpenAPI document" when is_openapi_document says no.
std::vector<Operation> operations_of(std::string_view document, std::string_view name);

// `path` with `?` (one character but '/'), `*` (within one segment) and `**`
// (across segments); `methods` without regard to case; `operation_id` with
// `?` and `*`; a member that is absent selects every operation. Status codes
// take no part.
bool selects(const EndpointMatcher& matcher, const Operation& operation);

// The operations any of `matchers` selects, in document order, each once.
std::vector<Operation> selected(const std::vector<Operation>& operations,
                                const std::vector<EndpointMatcher>& matchers);

// Up to `count` distinct paths of `operations` nearest to `pattern`, nearest
// first, for a hint.
std::vector<std::string> nearest_paths(const std::vector<Operation>& operations,
                                       std::string_view pattern, std::size_t count = 5);

}  // namespace corvane_ai::documents
