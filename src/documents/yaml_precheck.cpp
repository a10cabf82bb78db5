#include "documents/yaml_precheck.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "text/byte_set.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::documents {

namespace {

// "line L column C", columns counted in characters.
std::string location(std::string_view text, std::size_t at) {
  auto before = text.substr(0, at);
  auto newline = before.rfind('\n');
  auto line_text = newline == std::string_view::npos ? before : before.substr(newline + 1);
  auto line = 1 + std::count(before.begin(), before.end(), '\n');
  auto column = 1 + std::count_if(line_text.begin(), line_text.end(), [](char b) {
                  return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
                });
  return fmt::format("line {} column {}", line, column);
}

// The first byte at or after `at` that is not printable ASCII, a tab or a
// line break, sixteen bytes at a time: this pass runs over the whole text.
std::size_t skip_plain_ascii(std::string_view text, std::size_t at) {
  using Bytes = signed char __attribute__((vector_size(16)));
  for (; at + 16 <= text.size(); at += 16) {
    Bytes bytes;
    std::memcpy(&bytes, text.data() + at, 16);
    // Signed, so bytes from 0x80 up are below 0x20 too.
    auto stop =
        ((bytes < 0x20) & ~((bytes == '\t') | (bytes == '\n') | (bytes == '\r'))) | (bytes == 0x7F);
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), &stop, 16);
    if ((halves[0] | halves[1]) != 0) break;
  }
  for (; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    if ((c < 0x20 || c >= 0x7F) && c != '\t' && c != '\n' && c != '\r') break;
  }
  return at;
}

void check_characters(std::string_view text) {
  for (std::size_t at = skip_plain_ascii(text, 0); at < text.size();) {
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::optional<char32_t> code = c;
    if (c >= 0x80) {
      auto decoded = text::decode_utf8(text, at);
      code = decoded.code;
      length = decoded.length;
    }
    bool allowed = code && (*code == '\t' || *code == '\n' || *code == '\r' ||
                            (*code >= 0x20 && *code != 0x7F && (*code < 0x80 || *code > 0x9F)) ||
                            *code == 0x85);
    if (!allowed) {
      auto what = code ? fmt::format("control character U+{:04X} is not allowed", +*code)
                       : std::string("invalid UTF-8");
      throw Error(fmt::format("{}, at {}", what, location(text, at)));
    }
    at = skip_plain_ascii(text, at + length);
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }
bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Counts open flow collections the way YAML reads the text, line by line.
// Brackets count only where a node can start in block context and anywhere
// in flow context outside quoted scalars, properties and comments; the lines
// of a block scalar and those that continue a plain scalar are skipped. Both
// are told by indentation against the innermost block collection open, whose
// columns are kept: where they are unsure they err to the smaller column,
// which skips more lines, never fewer.
class NestingScan {
 public:
  explicit NestingScan(std::string_view text)
      : m_text(text), m_next_cr(std::min(text.find('\r'), text.size())) {}

  void run() {
    while (m_at < m_text.size()) line();
  }

 private:
  // Past the end reads as a line break.
  char at(std::size_t i) const { return i < m_text.size() ? m_text[i] : '\n'; }
  bool ends_token(std::size_t i) const { return is_blank(at(i)) || is_break(at(i)); }
  bool preceded_by_space(std::size_t i) const {
    return i == 0 || is_blank(m_text[i - 1]) || is_break(m_text[i - 1]);
  }

  // The column that a line must be indented past to continue a scalar.
  long owner() const { return m_columns.empty() ? -1 : static_cast<long>(m_columns.back()); }

  bool document_marker(std::size_t i) const {
    auto marker = m_text.substr(i, 3);
    return (marker == "---" || marker == "...") && ends_token(i + 3);
  }

  void skip_line() {
    m_at = next_break(m_at);
    if (at(m_at) == '\r' && at(m_at + 1) == '\n') ++m_at;
    ++m_at;
  }

  // The line break at or after `from`, or the end; most texts hold no CR,
  // so LF is searched for alone wherever the next CR is known to lie beyond.
  std::size_t next_break(std::size_t from) {
    if (m_next_cr < from) {
      auto cr = m_text.find('\r', from);
      m_next_cr = cr == std::string_view::npos ? m_text.size() : cr;
    }
    auto limit = std::min(m_next_cr, m_text.size());
    const void* lf = from < limit ? std::memchr(m_text.data() + from, '\n', limit - from) : nullptr;
    return lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - m_text.data())
                         : limit;
  }

  void line() {
    m_line = m_at;
    while (at(m_at) == ' ') ++m_at;
    auto indent = static_cast<long>(m_at - m_line);
    char c = at(m_at);
    if (is_break(c)) return skip_line();
    if (c == '#') {
      m_plain_open = false;
      return skip_line();
    }
    if (indent == 0 && document_marker(m_at)) {
      m_columns.clear();
      m_plain_open = false;
      if (c == '.') return skip_line();
      m_at += 3;
      return node_starts();
    }
    if (m_plain_open && indent > owner()) return rest_of_plain();
    m_plain_open = false;
    if (indent == 0 && c == '%') return skip_line();  // a directive
    node_starts();
  }

  // A block collection's entry (`- `, `? `, a key) at `column`.
  void entry(std::size_t column) {
    while (!m_columns.empty() && m_columns.back() > column) m_columns.pop_back();
    if (!m_columns.empty() && m_columns.back() == column) return;
    // Deeper block nesting is the converter's to refuse; it costs the parser
    // little. Not pushed, the owner stays smaller.
    if (m_columns.size() < k_max_yaml_depth) m_columns.push_back(column);
  }

  // Where a node may start in block context, to the end of the line.
  void node_starts() {
    while (true) {
      while (is_blank(at(m_at))) ++m_at;
      char c = at(m_at);
      auto column = m_at - m_line;
      if (is_break(c)) return skip_line();
      if (c == '#') return skip_line();
      if ((c == '-' || c == '?' || c == ':') && ends_token(m_at + 1)) {
        entry(column);
        ++m_at;
        continue;
      }
      if (c == '&' || c == '!') {
        property();
        continue;
      }
      if (c == '|' || c == '>') return block_scalar();
      if (c == '[' || c == '{') {
        flow();
      } else if (c == '\'' || c == '"') {
        quoted();
      } else {
        return rest_of_node(column, true);
      }
      return rest_of_node(column, false);
    }
  }

  // The rest of a node begun at `column` in block context: a key if `: `
  // follows, else to a comment or the end of the line.
  void rest_of_node(std::size_t column, bool plain) {
    static constexpr text::ByteSet k_stops(":#\r\n");
    while ((m_at = k_stops.find(m_text, m_at)) != std::string_view::npos) {
      char c = m_text[m_at];
      if (is_break(c)) break;
      if (c == ':' && ends_token(m_at + 1)) {
        entry(column);
        ++m_at;
        return node_starts();
      }
      if (c == '#' && preceded_by_space(m_at)) return skip_line();
      ++m_at;
    }
    if (m_at == std::string_view::npos) m_at = m_text.size();
    m_plain_open = plain;
    skip_line();
  }

  // A line that continues a plain scalar: text to a comment or its end.
  void rest_of_plain() {
    static constexpr text::ByteSet k_stops("#\r\n");
    while ((m_at = k_stops.find(m_text, m_at)) != std::string_view::npos &&
           !is_break(m_text[m_at])) {
      if (preceded_by_space(m_at)) {
        m_plain_open = false;
        break;
      }
      ++m_at;
    }
    if (m_at == std::string_view::npos) m_at = m_text.size();
    skip_line();
  }

  // Its header, then every line blank or indented past the owner.
  void block_scalar() {
    auto floor = owner();
    skip_line();
    while (m_at < m_text.size()) {
      auto i = m_at;
      while (at(i) == ' ') ++i;
      auto indent = static_cast<long>(i - m_at);
      while (is_blank(at(i))) ++i;
      bool blank = is_break(at(i));
      if (!blank && (indent <= floor || (indent == 0 && document_marker(m_at)))) return;
      skip_line();
    }
  }

  // An anchor or tag: up to white space or a flow indicator.
  void property() {
    if (at(m_at + 1) == '<') {
      while (m_at < m_text.size() && m_text[m_at] != '>' && !is_break(m_text[m_at])) ++m_at;
    }
    while (m_at < m_text.size() && !ends_token(m_at) && !is_flow_indicator(m_text[m_at])) ++m_at;
  }

  void quoted() {
    char quote = m_text[m_at++];
    while (m_at < m_text.size()) {
      char c = m_text[m_at++];
      if (quote == '"' && c == '\\') {
        ++m_at;
      } else if (c == quote) {
        if (quote == '"' || at(m_at) != '\'') return;
        ++m_at;  // '' stands for one quote
      }
    }
  }

  // From an opening bracket to its closing one, across lines.
  void flow() {
    std::size_t depth = 0;
    bool in_plain = false;
    bool after_quoted = false;  // `"a":b` takes its value without a space
    while (m_at < m_text.size()) {
      char c = m_text[m_at];
      bool was_after_quoted = after_quoted;
      after_quoted = false;
      switch (c) {
        case '[':
        case '{':
          if (depth == k_max_yaml_depth) {
            throw Error(fmt::format("nesting deeper than {} levels at {}", k_max_yaml_depth,
                                    location(m_text, m_at)));
          }
          ++depth;
          in_plain = false;
          break;
        case ']':
        case '}':
          in_plain = false;
          after_quoted = true;
          if (--depth == 0) {
            ++m_at;
            return;
          }
          break;
        case ',':
          in_plain = false;
          break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
          // A plain scalar goes on across lines in flow context.
          after_quoted = was_after_quoted;
          break;
        case '#':
          if (preceded_by_space(m_at)) {
            while (m_at < m_text.size() && !is_break(m_text[m_at])) ++m_at;
            in_plain = false;
            continue;
          }
          in_plain = true;
          break;
        case ':':
          if (was_after_quoted || ends_token(m_at + 1) || is_flow_indicator(at(m_at + 1))) {
            in_plain = false;
          } else {
            in_plain = true;
          }
          break;
        case '?':
        case '-':
          if (in_plain || !ends_token(m_at + 1)) in_plain = true;
          break;
        case '\'':
        case '"':
          if (in_plain) break;
          quoted();
          after_quoted = true;
          continue;
        case '&':
        case '!':
          if (in_plain) break;
          property();
          continue;
        default:
          in_plain = true;
          break;
      }
      ++m_at;
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  std::size_t m_line = 0;  // where the current line starts
  std::size_t m_next_cr;   // where the next CR lies, the end if none
  // Columns of the block collections open, innermost last, increasing.
  std::vector<std::size_t> m_columns;
  // The last line ended inside a plain scalar, which more indented lines go on.
  bool m_plain_open = false;
};

}  // namespace

void precheck_yaml(std::string_view text) {
  check_characters(text);
  NestingScan(text).run();
}

}  // namespace corvane_ai::documents
