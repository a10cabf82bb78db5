#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace corvane_ai::text::toml_text {

// Parses a TOML document. Throws an Error holding the reader's message and the
// position it points at.
toml::table parse(std::string_view text);

// A key as written in TOML: bare when it can be, a basic string otherwise.
std::string key(std::string_view name);

// A TOML basic string ("...") holding `text`, in bytes a terminal cannot act
// on: controls and the characters of needs_unicode_escape escaped.
std::string basic_string(std::string_view text);

// A value in TOML notation on one line; tables become inline tables.
std::string inline_value(const toml::node& node);

// The TOML writer's rendering of a whole document, without indentation, each
// line ending in a line break, its strings escaped as basic_string's are.
std::string document(const toml::table& table);

// The value at the dotted `path`; none when a segment is missing or lies
// under a value that is not a table.
const toml::node* node_at(const toml::table& root, const std::vector<std::string>& path);

// "string", "boolean", "table", ... for messages.
std::string_view type_name(const toml::node& node);

}  // namespace corvane_ai::text::toml_text
