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
// head, patch, trace, each an object), in document order; the other members
// of a path item (`parameters`, `summary`, `servers`...) are none. Throws an
// Error "NAME is not an OpenAPI document" when is_openapi_document says no,
// and "NAME is not JSON: ..." where the text's structure breaks. The walk
// validates nothing it steps over (read_document has), and builds no tree.
std::vector<Operation> operations_of(std::string_view document, std::string_view name);

// `path` with `?` (one character but '/'), `*` (within one segment) and `**`
// (across segments; as a whole segment also none, so "/a/**/b" selects
// "/a/b" and "/a/**" selects "/a"), against the whole path as the document
// writes it; `methods` without regard to case; `operation_id` with `?` and
// `*` (any characters). A member that is absent, or a `methods` list that is
// empty, selects every operation. Status codes take no part.
bool selects(const EndpointMatcher& matcher, const Operation& operation);

// The operations any of `matchers` selects, in document order, each once.
std::vector<Operation> selected(const std::vector<Operation>& operations,
                                const std::vector<EndpointMatcher>& matchers);

// Up to `count` distinct paths of `operations` nearest to the path pattern
// `pattern`, nearest first (ties in document order), for a hint. Nearness is
// the fewest characters to add, remove or change in a path for the pattern to
// select it, its wildcards taking what they match for nothing.
std::vector<std::string> nearest_paths(const std::vector<Operation>& operations,
                                       std::string_view pattern, std::size_t count = 5);

// The same over the operation ids, for a matcher that names no path.
std::vector<std::string> nearest_operation_ids(const std::vector<Operation>& operations,
                                               std::string_view pattern, std::size_t count = 5);

}  // namespace corvane_ai::documents
