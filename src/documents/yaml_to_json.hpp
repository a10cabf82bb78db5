#pragma once

#include <string>
#include <string_view>

#include "system/file.hpp"

namespace corvane_ai::documents {

// Converts one YAML document to compact JSON text under the YAML 1.2 core
// schema, streaming from parser events without building a tree. Anchors are
// expanded and merge keys (`<<`) applied, the mapping's own keys winning, then
// earlier sources; keys become strings. Throws an Error with the reason and
// its line and column for what does not read, and for what has no JSON value
// (several documents, duplicate or non-scalar keys, an alias to an unknown
// anchor, runaway expansion). `read_past` hears every megabyte or so how far
// the parser has got.
std::string yaml_to_json(std::string_view text, const system::ReadPast& read_past = {});

}  // namespace corvane_ai::documents
