#pragma once

#include <string>
#include <string_view>

// Turning an OpenAPI document, JSON or YAML, into compact JSON text. Documents
// reach tens of megabytes, so both paths stream from parser events straight
// to text and never build a tree.
namespace corvane_ai::inputs::openapi {

// Validates JSON text and removes insignificant whitespace, keeping numbers
// exactly as written. Throws an Error with the parser's message.
std::string minify_json(std::string_view text);

// Converts one YAML document to compact JSON under the YAML 1.2 core schema.
// Throws an Error with the parser's message.
std::string yaml_to_json(std::string_view text);

// The document as compact JSON: read as JSON first, then as YAML. When neither
// reads, both messages are logged at error level under `log_target` and the
// error is "Unable to parse OpenAPI document.".
std::string read_document(std::string_view text, std::string_view log_target);

}  // namespace corvane_ai::inputs::openapi
