#include "config/toml_edit.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "error.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::config::toml_edit {

namespace toml_text = text::toml_text;

namespace {

constexpr std::string_view k_bom = "\xEF\xBB\xBF";

// A span of bytes in the document text.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A table header line: `[a.b]` or `[[a.b]]`.
struct Header {
  std::size_t begin = 0;  // offset of the line's first byte
  std::size_t body = 0;   // offset just past the line
  std::vector<std::string> path;
  bool array = false;
};

// An array written as `[[name]]` headers, as opposed to an array value.
bool is_header_array(const toml::array& array) {
  return !array.empty() && std::all_of(array.begin(), array.end(), [](const toml::node& element) {
    return element.is_table() && !element.as_table()->is_inline();
  });
}

std::string dotted(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& segment : path) out += (out.empty() ? "" : ".") + toml_text::key(segment);
  return out;
}

// Where things are in the parsed text: byte offsets of values and headers.
class Layout {
 public:
  Layout(std::string_view text, const toml::table& root) : m_text(text) {
    index_code_points();
    collect_values(root, m_values);
    // Values never overlap (an inline table or array is one value), so in
    // order of their start they can be searched.
    std::sort(m_values.begin(), m_values.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    find_headers();
  }

  Range range_of(const toml::node& node) const {
    const auto& source = node.source();
    return {offset(source.begin), offset(source.end)};
  }

  // Ranges of every value below `table`, inline tables and arrays whole.
  std::vector<Range> values_below(const toml::table& table) const {
    std::vector<Range> ranges;
    for (const auto& [_, value] : table) collect_values(value, ranges);
    return ranges;
  }

  const Header* header_for(const std::vector<std::string>& path) const {
    for (const auto& header : m_headers) {
      if (!header.array && header.path == path) return &header;
    }
    return nullptr;
  }

  // The key/value lines of the root table, or of a header's table.
  Range body_of(const Header* header) const {
    std::size_t begin = header != nullptr ? header->body : 0;
    for (const auto& next : m_headers) {
      if (next.begin >= begin) return {begin, next.begin};
    }
    return {begin, m_text.size()};
  }

 private:
  // Every k_stride-th code point's byte offset, and the number of code points
  // before each line, so that a position (line and code point column) is found
  // without walking its line from the start: a long line holding many values
  // would cost its length for each.
  static constexpr std::size_t k_stride = 64;

  static bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  void index_code_points() {
    std::size_t count = 0;
    m_line_points.push_back(0);
    for (std::size_t i = 0; i < m_text.size(); ++i) {
      if (continues(m_text[i])) continue;
      if (count % k_stride == 0) m_strides.push_back(i);
      ++count;
      if (m_text[i] == '\n') m_line_points.push_back(count);
    }
    m_points = count;
  }

  std::size_t offset(const toml::source_position& position) const {
    // Columns count code points, not bytes.
    std::size_t point = m_line_points.at(position.line - 1) + position.column - 1;
    if (point >= m_points) return m_text.size();
    std::size_t at = m_strides[point / k_stride];
    for (auto steps = point % k_stride; steps > 0; --steps) {
      ++at;
      while (at < m_text.size() && continues(m_text[at])) ++at;
    }
    return at;
  }

  void collect_values(const toml::node& node, std::vector<Range>& out) const {
    if (const auto* table = node.as_table(); table != nullptr && !table->is_inline()) {
      for (const auto& [_, value] : *table) collect_values(value, out);
    } else if (const auto* array = node.as_array(); array != nullptr && is_header_array(*array)) {
      for (const auto& element : *array) collect_values(element, out);
    } else {
      out.push_back(range_of(node));
    }
  }

  bool inside_value(std::size_t at) const {
    auto after = std::upper_bound(
        m_values.begin(), m_values.end(), at,
        [](std::size_t offset, const Range& range) { return offset < range.begin; });
    return after != m_values.begin() && at < std::prev(after)->end;
  }

  static bool is_bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  }

  // The path of a header of bare keys (`[a.b]  # note`), read without the TOML
  // reader, whose start-up per call would dominate a file of many small
  // tables. False, with `header` unchanged, for any other header.
  static bool read_bare_header(std::string_view line, Header& header) {
    bool array = line.starts_with("[[");
    std::size_t at = array ? 2 : 1;
    auto skip_blanks = [&] {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    };
    std::vector<std::string> path;
    while (true) {
      skip_blanks();
      std::size_t start = at;
      while (at < line.size() && is_bare(line[at])) ++at;
      if (at == start) return false;
      path.emplace_back(line.substr(start, at - start));
      skip_blanks();
      if (at < line.size() && line[at] == '.') {
        ++at;
        continue;
      }
      break;
    }
    auto close = array ? std::string_view("]]") : std::string_view("]");
    if (line.substr(at, close.size()) != close) return false;
    at += close.size();
    skip_blanks();
    auto rest = line.substr(at);
    if (!rest.empty() && rest.front() != '#' && rest != "\n" && rest != "\r\n") return false;
    header.path = std::move(path);
    header.array = array;
    return true;
  }

  // A line is a header when it starts with `[` outside every value (a line of
  // a multi-line array or string can start with `[` too).
  void find_headers() {
    std::size_t begin = 0;
    while (begin < m_text.size()) {
      auto newline = m_text.find('\n', begin);
      std::size_t end = newline == std::string_view::npos ? m_text.size() : newline + 1;
      std::size_t first = begin;
      while (first < end && (m_text[first] == ' ' || m_text[first] == '\t')) ++first;
      std::size_t line = begin;
      begin = end;
      if (first == end || m_text[first] != '[' || inside_value(first)) continue;
      Header header{line, end, {}, false};
      if (read_bare_header(m_text.substr(first, end - first), header)) {
        m_headers.push_back(std::move(header));
        continue;
      }
      // The header alone is a document of one table: its path is the chain of
      // single keys down to it.
      auto alone = toml_text::parse(m_text.substr(first, end - first));
      const toml::node* node = &alone;
      while (const auto* table = node->as_table()) {
        if (table->empty()) break;
        auto entry = table->begin();
        header.path.emplace_back(entry->first.str());
        node = &entry->second;
        if (const auto* array = node->as_array()) {
          header.array = true;
          node = &array->back();
        }
      }
      m_headers.push_back(std::move(header));
    }
  }

  std::string_view m_text;
  std::vector<std::size_t> m_line_points;
  std::vector<std::size_t> m_strides;
  std::size_t m_points = 0;
  std::vector<Range> m_values;
  std::vector<Header> m_headers;
};

// A text change: `length` bytes at `at` replaced by `text`.
struct Splice {
  std::size_t at = 0;
  std::size_t length = 0;
  std::string text;
};

class Editor {
 public:
  Editor(std::string_view text, const toml::table& root, std::string newline)
      : m_text(text), m_root(root), m_layout(text, root), m_newline(std::move(newline)) {}

  Splice set(const std::vector<std::string>& key_path, const Value& value) {
    // The tables along the path that exist, from the root down.
    std::vector<const toml::table*> chain{&m_root};
    std::size_t depth = 0;
    for (; depth + 1 < key_path.size(); ++depth) {
      const auto* node = chain.back()->get(key_path[depth]);
      if (node == nullptr) break;
      if (!node->is_table()) throw Error("key must be a table");
      chain.push_back(node->as_table());
    }
    std::vector<std::string> existing(key_path.begin(), key_path.begin() + depth);
    std::vector<std::string> missing(key_path.begin() + depth, key_path.end() - 1);
    const auto& key = key_path.back();
    const auto* table = chain.back();

    if (missing.empty()) {
      if (const auto* current = table->get(key)) return replace(*current, key_path, value);
    }
    std::vector<std::string> rel = missing;
    rel.push_back(key);
    auto assignment = dotted(rel) + " = " + value_text(value);

    if (table->is_inline()) return insert_inline(*table, assignment);
    const Header* header = depth == 0 ? nullptr : m_layout.header_for(existing);
    if (depth == 0 || header != nullptr) {
      if (!missing.empty()) return append_table(key_path, value);
      return insert_line(m_layout.values_below(*table), m_layout.body_of(header), assignment);
    }
    // A table made by dotted keys inside the nearest table that has a header
    // (or the root, or an inline table) takes further dotted keys there.
    std::size_t owner = depth - 1;
    const Header* owner_header = nullptr;
    for (; owner > 0; --owner) {
      if (chain[owner]->is_inline()) break;
      std::vector<std::string> path(key_path.begin(), key_path.begin() + owner);
      if ((owner_header = m_layout.header_for(path)) != nullptr) break;
    }
    std::vector<std::string> prefix(key_path.begin() + owner, key_path.begin() + depth);
    prefix.insert(prefix.end(), rel.begin(), rel.end());
    auto owned = dotted(prefix) + " = " + value_text(value);
    if (chain[owner]->is_inline()) return insert_inline(*chain[owner], owned);
    auto body = m_layout.body_of(owner_header);
    auto values = m_layout.values_below(*table);
    if (std::any_of(values.begin(), values.end(), [&](const Range& range) {
          return range.begin >= body.begin && range.begin < body.end;
        })) {
      return insert_line(values, body, owned);
    }
    // Only implied by the headers of its sub-tables: it gets a header of its own.
    return append_table(key_path, value);
  }

 private:
  Splice replace(const toml::node& current, const std::vector<std::string>& key_path,
                 const Value& value) {
    bool block = (current.is_table() && !current.as_table()->is_inline()) ||
                 (current.is_array() && is_header_array(*current.as_array()));
    if (block) {
      throw Error(
          fmt::format("key {} holds a table and cannot be set to a value", dotted(key_path)));
    }
    auto range = m_layout.range_of(current);
    return {range.begin, range.end - range.begin, value_text(value)};
  }

  // After the last line holding one of `values` inside `body`, or at the
  // start of the body when there is none.
  Splice insert_line(const std::vector<Range>& values, Range body, const std::string& line) {
    std::optional<std::size_t> last;
    for (const auto& range : values) {
      if (range.begin >= body.begin && range.begin < body.end) {
        last = std::max(last.value_or(0), range.end);
      }
    }
    std::size_t at = body.begin;
    if (last) {
      auto end_of_line = m_text.find('\n', *last);
      at = end_of_line == std::string_view::npos ? m_text.size() : end_of_line + 1;
    }
    // A last line without its line break gets one first.
    bool joined = at > 0 && m_text[at - 1] != '\n';
    return {at, 0, (joined ? m_newline : "") + line + m_newline};
  }

  Splice insert_inline(const toml::table& table, const std::string& assignment) {
    auto values = m_layout.values_below(table);
    if (values.empty()) {
      auto open = m_layout.range_of(table).begin + 1;
      return {open, 0, " " + assignment + (m_text[open] == '}' ? " " : "")};
    }
    std::size_t last = 0;
    for (const auto& range : values) last = std::max(last, range.end);
    return {last, 0, ", " + assignment};
  }

  // A new `[table]` at the end of the document.
  Splice append_table(const std::vector<std::string>& key_path, const Value& value) {
    std::string text;
    if (!m_text.empty()) {
      if (m_text.back() != '\n') text += m_newline;
      text += m_newline;
    }
    std::vector<std::string> table(key_path.begin(), key_path.end() - 1);
    text += "[" + dotted(table) + "]" + m_newline;
    text += toml_text::key(key_path.back()) + " = " + value_text(value) + m_newline;
    return {m_text.size(), 0, text};
  }

  std::string_view m_text;
  const toml::table& m_root;
  Layout m_layout;
  std::string m_newline;
};

// The document as it must read after the change.
toml::table expected_after(toml::table root, const std::vector<std::string>& key_path,
                           const Value& value) {
  toml::table* table = &root;
  for (std::size_t i = 0; i + 1 < key_path.size(); ++i) {
    table = table->emplace<toml::table>(key_path[i]).first->second.as_table();
  }
  std::visit([&](const auto& leaf) { table->insert_or_assign(key_path.back(), leaf); }, value);
  return root;
}

}  // namespace

std::string value_text(const Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return toml_text::basic_string(std::get<std::string>(value));
}

// Read as the configuration's readers read it (one BOM allowed), so that
// no file they refuse, one with a second BOM say, is edited.
Document::Document(std::string text) : m_text(std::move(text)), m_root(toml_text::parse(m_text)) {}

void Document::set(const std::vector<std::string>& key_path, const Value& value) {
  if (key_path.empty()) throw Error("key must not be empty");
  std::string_view body = m_text;
  std::size_t bom = body.substr(0, k_bom.size()) == k_bom ? k_bom.size() : 0;
  body.remove_prefix(bom);
  const auto& root = m_root;
  auto first_newline = body.find('\n');
  bool crlf = first_newline != std::string_view::npos && first_newline > 0 &&
              body[first_newline - 1] == '\r';

  auto splice = Editor(body, root, crlf ? "\r\n" : "\n").set(key_path, value);
  std::string edited(m_text.substr(0, bom));
  edited.append(body.substr(0, splice.at));
  edited.append(splice.text);
  edited.append(body.substr(splice.at + splice.length));

  // Nothing but the one value may differ once the text is read again.
  auto reread = toml_text::parse(std::string_view(edited).substr(bom));
  if (reread != expected_after(root, key_path, value)) {
    throw Error(
        fmt::format("Internal error: editing {} would change other values", dotted(key_path)));
  }
  m_text = std::move(edited);
  m_root = std::move(reread);
}

}  // namespace corvane_ai::config::toml_edit
