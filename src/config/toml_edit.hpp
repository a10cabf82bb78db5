#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <toml++/toml.h>

namespace corvane_ai::config::toml_edit {

using Value = std::variant<std::string, bool, std::int64_t>;

// `value` as TOML writes it: text as a basic string on one line.
std::string value_text(const Value& value);

// A TOML document edited in place: everything a change does not touch keeps
// its bytes (comments, order, spacing, quoting, a BOM, CRLF line ends).
class Document {
 public:
  // Throws an Error with the TOML reader's message when `text` is not TOML.
  explicit Document(std::string text);

  // Sets the key at `key_path` (at least one segment). An existing value is
  // replaced where it stands; a new key goes at the end of its table; missing
  // tables are created. Throws "key must be a table" when a segment before
  // the last names a value; the text is then unchanged.
  void set(const std::vector<std::string>& key_path, const Value& value);

  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  toml::table m_root;  // m_text as read
};

}  // namespace corvane_ai::config::toml_edit
