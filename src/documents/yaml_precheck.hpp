#pragma once

#include <cstddef>
#include <string_view>

namespace corvane_ai::documents {

// Documents nest far less than this; deeper nesting only costs time and
// memory. The converter and the pass before it share this cap.
constexpr std::size_t k_max_yaml_depth = 1000;

// The pass over the whole text before libfyaml sees it, which lets control
// characters through, stops at a NUL, on malformed UTF-8 in a directive scans
// for ever, and spends hundreds of bytes per open collection before the
// converter hears of the first. Throws an Error with line and column for a
// character YAML does not allow (controls only escaped: C0 but tab and line
// breaks, DEL, C1 but NEL), malformed UTF-8, and nesting of flow and block
// collections deeper than k_max_yaml_depth. Nesting is counted from the
// structure YAML gives the text (quoted, plain and block scalars and comments
// count nothing), never more than the document's own.
void precheck_yaml(std::string_view text);

}  // namespace corvane_ai::documents
