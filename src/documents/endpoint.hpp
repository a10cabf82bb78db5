#pragma once

#include <string_view>

#include "service/models.hpp"

namespace corvane_ai::documents {

using service::models::EndpointMatcher;

// An endpoint matcher from command-line text: text starting with "{" is the
// JSON form (methods and status codes one item or a list, a number as its
// decimal text, operationId read as operation_id), anything else a path.
// Status codes default to "2xx". Throws an Error "Invalid endpoint matcher:
// ..." naming the keys when the JSON form cannot be read.
EndpointMatcher endpoint_matcher_from_text(std::string_view text);

}  // namespace corvane_ai::documents
