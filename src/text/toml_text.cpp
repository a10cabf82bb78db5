#include "text/toml_text.hpp"

#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "error.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::text::toml_text {

namespace {

constexpr std::size_t k_max_key_depth = 128;

// The reader recurses once per level of a dotted key or header, so a line of
// thousands of dots would exhaust the stack. Dots outside strings and
// comments are counted from the last `=`, `,` or line break, which bounds the
// depth a header or a dotted key adds (a float or a time holds one dot); the
// reader itself bounds inline nesting.
void check_key_depth(std::string_view text) {
  enum class In { Code, Basic, Literal, MultiBasic, MultiLiteral, Comment };
  In in = In::Code;
  std::size_t dots = 0;
  std::size_t line = 1;
  auto quotes_at = [&](std::size_t at, char quote) {
    std::size_t run = 0;
    while (at + run < text.size() && text[at + run] == quote) ++run;
    return run;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
      continue;
    }
    switch (in) {
      case In::Code:
        if (c == '.' && ++dots > k_max_key_depth) {
          throw Error(
              fmt::format("keys nested more than {} levels deep (line {})", k_max_key_depth, line));
        }
        if (c == '=' || c == ',') dots = 0;
        if (c == '#') in = In::Comment;
        if (c == '"' || c == '\'') {
          bool multi = quotes_at(i, c) >= 3;
          in = c == '"' ? (multi ? In::MultiBasic : In::Basic)
                        : (multi ? In::MultiLiteral : In::Literal);
          if (multi) i += 2;
        }
        break;
      case In::Basic:
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          ++i;
        } else if (c == '"') {
          in = In::Code;
        }
        break;
      case In::Literal:
        if (c == '\'') in = In::Code;
        break;
      case In::MultiBasic:
      case In::MultiLiteral: {
        char quote = in == In::MultiBasic ? '"' : '\'';
        if (in == In::MultiBasic && c == '\\') {
          if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
          break;
        }
        // The closing three quotes may follow one or two quotes of the text.
        if (auto run = quotes_at(i, quote); run >= 3) {
          i += run - 1;
          in = In::Code;
        }
        break;
      }
      case In::Comment:
        break;
    }
  }
}

std::string_view line_at(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number && start != std::string_view::npos; ++line) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

std::string_view trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether `value` begins as a Windows path does (`C:\`, `\\server`): the one
// kind of value a hint quotes back, as any other may be a token or password.
bool is_windows_path(std::string_view value) {
  bool drive = value.size() > 2 && ((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z') &&
               value[1] == ':' && value[2] == '\\';
  return drive || value.starts_with("\\\\");
}

// A Windows path in a basic string is the usual backslash that starts no
// escape: when the reader stopped inside a one-line "..." value after a
// backslash, the hint names its key and line and how to write it.
std::optional<std::string> escape_hint(std::string_view text, const toml::source_position& at) {
  if (at.line == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto line = line_at(text, at.line);
  std::size_t key_start = 0;
  std::string_view key;
  std::size_t open = 0;  // the opening quote of the basic string we are in
  bool in_basic = false;
  bool in_literal = false;
  bool escaped = false;
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Columns count characters: continuation bytes of UTF-8 add none.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    if (column == at.column) {
      if (!in_basic || line.substr(open, i - open + 1).find('\\') == std::string_view::npos) break;
      auto close = line.find('"', i);
      auto value =
          line.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
      auto quoted = is_windows_path(value) && value.find('\'') == std::string_view::npos
                        ? fmt::format("in single quotes ('{}')", value)
                        : std::string("in single quotes");
      return fmt::format(
          "in a \"...\" string a backslash starts an escape: write {} on line {} {}, or "
          "double each backslash (\\\\)",
          key.empty() ? "the value" : key, at.line, quoted);
    }
    if (in_literal) {
      in_literal = c != '\'';
    } else if (in_basic) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_basic = false;
      }
    } else if (c == '#') {
      break;
    } else if (c == '"' && !line.substr(i).starts_with("\"\"\"")) {
      in_basic = true;
      open = i;
    } else if (c == '\'') {
      in_literal = true;
    } else if (c == '{' || c == ',') {
      key_start = i + 1;
    } else if (c == '=') {
      key = trimmed(line.substr(key_start, i - key_start));
    }
  }
  return std::nullopt;
}

}  // namespace

toml::table parse(std::string_view text) {
  check_key_depth(text);
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& at = error.source().begin;
    Error reported(fmt::format("{} (line {}, column {})", error.description(), at.line, at.column));
    if (auto hint = escape_hint(text, at)) reported.with_hint(*hint);
    throw reported;
  }
}

std::string key(std::string_view name) {
  bool bare = !name.empty();
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) bare = false;
  }
  return bare ? std::string(name) : basic_string(name);
}

std::string basic_string(std::string_view text) {
  // A JSON string literal is a TOML basic string, except that TOML also
  // wants DEL escaped, which unicode_escaped does with the other characters
  // a terminal would act on.
  std::string json;
  append_json_string(json, text);
  return unicode_escaped(json, EscapeSyntax::Toml);
}

std::string inline_value(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    if (table->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [name, value] : *table) {
      out += fmt::format("{}{} = {}", first ? "" : ", ", key(name.str()), inline_value(value));
      first = false;
    }
    return out + " }";
  }
  if (const auto* array = node.as_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < array->size(); ++i) {
      out += (i == 0 ? "" : ", ") + inline_value(*array->get(i));
    }
    return out + "]";
  }
  if (const auto* text = node.as_string()) return basic_string(text->get());
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

std::string document(const toml::table& table) {
  // Strings as basic strings on one line, as TOML writers usually put them.
  constexpr auto flags = toml::toml_formatter::default_flags & ~toml::format_flags::indentation &
                         ~toml::format_flags::allow_literal_strings &
                         ~toml::format_flags::allow_multi_line_strings &
                         ~toml::format_flags::allow_real_tabs_in_strings;
  std::ostringstream out;
  out << toml::toml_formatter(table, flags);
  auto text = unicode_escaped(out.str(), EscapeSyntax::Toml);
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

const toml::node* node_at(const toml::table& root, const std::vector<std::string>& path) {
  const toml::node* node = &root;
  for (const auto& segment : path) {
    const auto* table = node->as_table();
    node = table != nullptr ? table->get(segment) : nullptr;
    if (node == nullptr) return nullptr;
  }
  return node;
}

}  // namespace corvane_ai::text::toml_text
