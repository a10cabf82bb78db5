/*
 * Reads a document as JSON and, if that throws, as YAML, and returns whichever compact JSON text
 * results first.
 */
#include "inputs/openapi.hpp"

#include "error.hpp"
#include "inputs/yaml_to_json.hpp"
#include "logging/logging.hpp"
#include "util/json_minify.hpp"

namespace corvane_ai::inputs::openapi {

std::string read_document(std::string_view text, std::string_view log_target) {
  std::string json_error;
  try {
    // JSON readers may ignore a byte order mark; editors on Windows add one.
    constexpr std::string_view k_bom = "\xEF\xBB\xBF";
    return util::minify_json(text.starts_with(k_bom) ? text.substr(k_bom.size()) : text);
  } catch (const Error& error) {
    // Kept for later: a YAML document fails here as a matter of course, so this message is logged
    // only if YAML fails too.
    json_error = error.message();
  }
  try {
    return yaml_to_json(text);
  } catch (const Error& error) {
    CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as JSON: {}.", json_error);
    CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as YAML: {}.", error.message());
  }
  throw Error("Unable to parse OpenAPI document.");
}

}  // namespace corvane_ai::inputs::openapi
