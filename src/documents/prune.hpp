#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "documents/operations.hpp"

namespace corvane_ai::documents {

// The document a job for one operation needs, as compact JSON: the top-level
// `openapi`/`swagger`, `info`, `servers`, `security`, the security schemes
// (components.securitySchemes, or for swagger 2 securityDefinitions, with
// `host`, `basePath`, `schemes`, `consumes` and `produces`), the one
// operation under its path (with its path item's `parameters`, `servers`,
// `summary`, `description` and `$ref`), and every part of the document any
// of those reference through local `$ref`s ("#/...", `~0`, `~1` and
// percent-escapes decoded), followed transitively (a cycle kept once), at the
// same place it has in the whole document; a part inside an array brings the
// whole array, so that indexes keep their meaning. Members keep the
// document's order and every value its text. Every local `$ref` that resolves
// in the document resolves in the result; others (another file, a URL, a
// pointer to nothing) are left as they are. Throws an Error when the
// operation is not in the document.
std::string pruned_document(std::string_view document, const Operation& operation);

// pruned_document for many operations of one document: the parts of it
// walked for one are not read again for the next. Holds `document` by
// reference; not to be shared between threads.
class DocumentPruner {
 public:
  explicit DocumentPruner(std::string_view document);
  ~DocumentPruner();
  DocumentPruner(DocumentPruner&&) noexcept;
  DocumentPruner& operator=(DocumentPruner&&) noexcept;

  std::string pruned(const Operation& operation);

 private:
  class Index;
  std::unique_ptr<Index> m_index;
};

}  // namespace corvane_ai::documents
