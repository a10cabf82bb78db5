/*
 * Copies JSON text to an output buffer without the whitespace between tokens and checks the
 * grammar on the way. One loop tracks the open collections in a vector instead of recursing, and
 * hands names, strings, numbers and words to small readers. They all share one cursor and one
 * buffer: a reader starts on the first byte of its token and leaves the cursor just past the last.
 * The first mistake throws, so a caller gets either the complete text or an error with its
 * position.
 */
#include "documents/json_minify.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "system/huge_pages.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::documents {

namespace {

// Documents nest far less than this; what reads the result may recurse once
// per level.
constexpr std::size_t k_max_depth = 1000;

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  auto before = text.substr(0, offset);
  auto line = std::count(before.begin(), before.end(), '\n') + 1;
  auto last_break = before.rfind('\n');
  auto column = last_break == std::string_view::npos ? offset + 1 : offset - last_break;
  return {static_cast<std::size_t>(line), column};
}

// Writes JSON text without insignificant whitespace while validating it, in
// one pass. Numbers are copied as written; strings come out escaped the way
// append_json_string escapes, whatever escapes the source used.
class JsonMinifier {
 public:
  // Minifying never lengthens the text.
  JsonMinifier(std::string_view text, const system::ReadPast& read_past)
      : m_text(text), m_read_past(read_past), m_out(system::output_buffer(text.size())) {}

  // Alternates between two states: with need_value set a value must start here; with it clear one
  // has just ended, and a comma, a closing bracket or the end must follow. The buffer is moved out
  // at the end, so a minifier serves one call.
  std::string run() {
    std::vector<bool> in_object;  // one entry per open collection
    bool need_value = true;
    while (true) {
      skip_space();
      if (need_value) {
        char c = peek();
        if (c == '{' || c == '[') {
          // Checked before the bracket is taken: 1000 open collections pass and one more throws,
          // even if it would be empty. The separate type lets read_document give up without trying
          // YAML.
          if (in_object.size() == k_max_depth) {
            throw JsonTooDeep(complaint(fmt::format("nesting deeper than {} levels", k_max_depth)));
          }
          bool object = c == '{';
          m_out += c;
          ++m_at;
          skip_space();
          // An empty collection ends here and is never pushed. Anywhere else a closing bracket
          // where a value is due is an error, which is how "[1,]" is refused.
          if (peek() == (object ? '}' : ']')) {
            m_out += m_text[m_at++];
            need_value = false;
            continue;
          }
          in_object.push_back(object);
          // The name and its colon are taken now, so the next turn reads a value in objects and
          // arrays alike.
          if (object) member_name();
          continue;
        }
        scalar();
        need_value = false;
        continue;
      }
      if (in_object.empty()) {
        // peek() gives NUL both at the end and for a NUL byte in the text, so only the position
        // tells the end.
        if (m_at != m_text.size()) fail("expected the end of the text");
        return std::move(m_out);
      }
      bool object = in_object.back();
      char c = peek();
      if (c == ',') {
        m_out += ',';
        ++m_at;
        tell_progress();
        if (object) {
          skip_space();
          member_name();
        }
        need_value = true;
      } else if (c == (object ? '}' : ']')) {
        m_out += c;
        ++m_at;
        in_object.pop_back();
      } else {
        fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

 private:
  // Runs only after a comma, so reports come at least 1 << 20 bytes apart, and further apart when
  // a long string spans the mark.
  void tell_progress() {
    constexpr std::size_t k_step = 1 << 20;
    if (m_at - m_told < k_step || !m_read_past) return;
    m_read_past(m_at);
    m_told = m_at;
  }

  char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

  [[noreturn]] void fail(std::string_view expected) const { throw Error(complaint(expected)); }

  // What was expected, what was found and where.
  std::string complaint(std::string_view expected) const {
    // The message is logged: a byte that is not printable ASCII shows as a number.
    std::string found = "the end of the text";
    if (m_at < m_text.size()) {
      auto c = static_cast<unsigned char>(m_text[m_at]);
      found = c == 0                 ? std::string("NUL")
              : c < 0x20 || c > 0x7E ? fmt::format("byte 0x{:02X}", c)
                                     : fmt::format("'{}'", static_cast<char>(c));
    }
    auto [line, column] = line_and_column(m_text, m_at);
    return fmt::format("{}, found {} at line {} column {}", expected, found, line, column);
  }

  void skip_space() {
    while (m_at < m_text.size()) {
      char c = m_text[m_at];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++m_at;
    }
  }

  void member_name() {
    if (peek() != '"') fail("expected a member name");
    string();
    skip_space();
    if (peek() != ':') fail("expected ':'");
    m_out += ':';
    ++m_at;
  }

  void scalar() {
    char c = peek();
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    // Only a prefix is compared: for "nullx" the word is copied, and the main loop then fails on
    // the x.
    for (std::string_view word : {"true", "false", "null"}) {
      if (m_text.substr(m_at, word.size()) == word) {
        m_out += word;
        m_at += word.size();
        return;
      }
    }
    fail("expected a value");
  }

  std::size_t digits() {
    auto first = m_at;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    return m_at - first;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [-+]? [0-9]+)?, of any size.
  void number() {
    auto first = m_at;
    if (peek() == '-') ++m_at;
    // A leading zero ends the integer part: of "01" only the 0 is taken, and the main loop fails
    // on the 1.
    if (peek() == '0') {
      ++m_at;
    } else if (digits() == 0) {
      fail("expected a digit");
    }
    if (peek() == '.') {
      ++m_at;
      if (digits() == 0) fail("expected a digit");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++m_at;
      if (peek() == '-' || peek() == '+') ++m_at;
      if (digits() == 0) fail("expected a digit");
    }
    m_out.append(m_text, first, m_at - first);
  }

  std::uint32_t hex4() {
    if (m_text.size() - m_at < 4) fail("expected four hexadecimal digits");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = m_text[m_at + i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) fail("expected four hexadecimal digits");
      // Each digit adds four bits: "00e9" builds 0, 0, 0xE, 0xE9.
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    m_at += 4;
    return code;
  }

  // A code point from \u escapes; a surrogate without its partner stands
  // for U+FFFD, as it has no UTF-8 form.
  std::uint32_t escaped_code_point() {
    auto code = hex4();
    if (code < 0xD800 || code > 0xDFFF) return code;
    if (code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
      auto saved = m_at;
      m_at += 2;
      auto low = hex4();
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      m_at = saved;  // the next escape stands on its own
    }
    return 0xFFFD;
  }

  void string() {
    m_out += '"';
    ++m_at;
    // Start of the stretch not yet copied. Plain bytes are appended in bulk up to the next special
    // one; an escape or a multi-byte character writes its own output, and run then restarts behind
    // it so that nothing is copied twice.
    auto run = m_at;
    while (true) {
      m_at = text::find_json_special(m_text, m_at, true);
      m_out.append(m_text, run, m_at - run);
      if (m_at == m_text.size()) fail("expected '\"'");
      auto c = static_cast<unsigned char>(m_text[m_at]);
      if (c == '"') {
        m_out += '"';
        ++m_at;
        return;
      }
      if (c == '\\') {
        escape();
      } else if (c >= 0x80) {
        auto character = text::decode_utf8(m_text, m_at);
        if (!character.code) fail("invalid UTF-8");
        m_out.append(m_text, m_at, character.length);
        m_at += character.length;
      } else {
        fail("expected '\"'");  // a control character
      }
      run = m_at;
    }
  }

  void escape() {
    // If the text ends after the backslash, peek() gives NUL and the cursor lands one past the
    // end; the default case steps it back before fail() reports the position.
    ++m_at;
    char c = peek();
    ++m_at;
    switch (c) {
      case '"':
      case '\\':
        m_out += '\\';
        m_out += c;
        return;
      case '/':
        m_out += '/';
        return;
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        m_out += '\\';
        m_out += c;
        return;
      case 'u': {
        auto code = escaped_code_point();
        // These may not stand bare in a JSON string, so append_json_string picks their escape. The
        // quotes it puts around the text are cut off, because string() writes its own.
        if (code < 0x20 || code == '"' || code == '\\') {
          text::append_json_string(m_escaped, std::string(1, static_cast<char>(code)));
          m_out.append(m_escaped, 1, m_escaped.size() - 2);
          m_escaped.clear();
        } else {
          text::append_utf8(m_out, code);
        }
        return;
      }
      default:
        --m_at;
        fail("expected an escape character");
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  // A reference: the callable must outlive the minifier.
  const system::ReadPast& m_read_past;
  std::size_t m_told = 0;  // where m_read_past was last told
  std::string m_out;
  std::string m_escaped;
};

}  // namespace

std::string minify_json(std::string_view text, const system::ReadPast& read_past) {
  return JsonMinifier(text, read_past).run();
}

}  // namespace corvane_ai::documents
