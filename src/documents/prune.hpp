#pragma once

#include <string>
#include <string_view>

#include "documents/operations.hpp"

namespace corvane_ai::documents {

// The document a job for one operation needs, as compact JSON: the top-level
// `openapi`/`swagger`, `info`, `servers`, `security`, the security schemes
// (components.securitySchemes, or securityDefinitions for swagger 2), the one
// operation under its path (with its path item's `parameters` and other
// non-operation members such as `servers`), and every part of the document
// any of those reference through local `$ref`s ("#/..."), followed
// transitively (a cycle kept once), at the same place it has in the whole
// document. Every local `$ref` in the result resolves inside it. Throws an
// Error when the operation is not in the document.
std::string pruned_document(std::string_view document, const Operation& operation);

}  // namespace corvane_ai::documents
