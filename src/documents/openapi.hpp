#pragma once

#include <string>
#include <string_view>

#include "system/file.hpp"

// Turning an OpenAPI document, JSON or YAML, into compact JSON text. Documents
// reach tens of megabytes, so both readers (documents::minify_json and
// documents::yaml_to_json) stream from parser events straight to text and never
// build a tree.
namespace corvane_ai::documents::openapi {

// The document as compact JSON: read as JSON first, then as YAML. When neither
// reads, both messages are logged at error level under `log_target` and the
// error is "Unable to parse OpenAPI document.", caused by where and why the
// YAML reader stopped in the document `name`, and the JSON reader too when
// the text starts like JSON. Text the JSON reader finds nested too deep is
// not read as YAML: the error says so under the JSON reader's reason. UTF-16
// and UTF-32 texts are refused as not UTF-8. `read_past` hears how far each reader has got.
std::string read_document(std::string_view text, std::string_view name, std::string_view log_target,
                          const system::ReadPast& read_past = {});

}  // namespace corvane_ai::documents::openapi
