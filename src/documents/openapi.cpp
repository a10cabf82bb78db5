#include "documents/openapi.hpp"

#include <fmt/format.h>

#include "documents/json_minify.hpp"
#include "documents/yaml_to_json.hpp"
#include "error.hpp"
#include "logging/logging.hpp"

namespace corvane_ai::documents::openapi {

namespace {

// JSON readers may ignore a byte order mark; editors on Windows add one.
constexpr std::string_view k_bom = "\xEF\xBB\xBF";

// UTF-16 and UTF-32 texts, by their byte order mark or by the zero bytes
// that their ASCII characters carry: the first character of a document is
// never NUL.
bool wide_encoding(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.starts_with("\xFF\xFE"sv) || text.starts_with("\xFE\xFF"sv) ||
      text.starts_with("\0\0\xFE\xFF"sv)) {
    return true;
  }
  return text.size() >= 2 && (text[0] == '\0' || text[1] == '\0');
}

// Whether the text starts as JSON text does, so that the JSON reader's
// complaint says something.
bool looks_like_json(std::string_view text) {
  if (text.starts_with(k_bom)) text.remove_prefix(k_bom.size());
  auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

std::string read_document(std::string_view text, std::string_view name, std::string_view log_target,
                          const system::ReadPast& read_past) {
  if (wide_encoding(text)) throw Error("stream did not contain valid UTF-8");
  std::string json_error;
  try {
    if (!text.starts_with(k_bom)) return documents::minify_json(text, read_past);
    return documents::minify_json(text.substr(k_bom.size()), [&](std::size_t offset) {
      if (read_past) read_past(offset + k_bom.size());
    });
  } catch (const documents::JsonTooDeep& error) {
    // Read as YAML, text this deep would cost the parser far more memory
    // than its size, only to be refused for its depth too.
    CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as JSON: {}.", error.message());
    throw Error(
        "Unable to parse OpenAPI document.",
        Error(fmt::format("{} is not JSON: {}", name, error.message()),
              Error(fmt::format("{} was not read as YAML, which refuses that depth too", name))));
  } catch (const Error& error) {
    json_error = error.message();
  }
  std::string yaml_error;
  try {
    return yaml_to_json(text, read_past);
  } catch (const Error& error) {
    yaml_error = error.message();
  }
  CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as JSON: {}.", json_error);
  CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as YAML: {}.", yaml_error);
  Error as_yaml(fmt::format("{} is not YAML: {}", name, yaml_error));
  if (!looks_like_json(text)) throw Error("Unable to parse OpenAPI document.", as_yaml);
  throw Error("Unable to parse OpenAPI document.",
              Error(fmt::format("{} is not JSON: {}", name, json_error), as_yaml));
}

}  // namespace corvane_ai::documents::openapi
