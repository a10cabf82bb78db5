#include "documents/yaml_scalar.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error.hpp"
#include "text/byte_set.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::documents::yaml {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }

constexpr text::ByteSet k_breaks("\r\n");
constexpr text::ByteSet k_single_stops("'\r\n");
constexpr text::ByteSet k_double_stops("\\\r\n");

// The length of the line break at `at`: CR LF is one break.
std::size_t break_length(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// Folds the line break at `at` of a plain or quoted scalar into `out`, as
// flow scalars fold: white space around the break goes, one break becomes a
// space and each further (empty) line a line feed. White space in `out` from
// `kept` on is trimmed, what lies before it (an escape's) is content. Returns
// where the next line's content starts.
std::size_t fold_break(std::string_view text, std::size_t at, std::string& out, std::size_t kept) {
  auto end = out.find_last_not_of(" \t");
  out.resize(std::max(kept, end == std::string::npos ? 0 : end + 1));
  std::size_t breaks = 0;
  while (at < text.size() && is_break(text[at])) {
    at += break_length(text, at);
    ++breaks;
    while (at < text.size() && is_white(text[at])) ++at;
  }
  if (breaks == 1) {
    out += ' ';
  } else {
    out.append(breaks - 1, '\n');
  }
  return at;
}

// The hexadecimal digits of a \x, \u or \U escape.
char32_t escaped_code(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) throw Error("a double-quoted escape ends early");
  char32_t code = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    char c = text[at + i];
    unsigned value = 0;
    if (c >= '0' && c <= '9') {
      value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value = static_cast<unsigned>(c - 'A' + 10);
    } else {
      throw Error(fmt::format("`{}` is not a hexadecimal digit in a double-quoted escape",
                              text::terminal_safe_line(std::string_view(&text[at + i], 1))));
    }
    code = code * 16 + value;
  }
  return code;
}

bool is_high_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_low_surrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Appends the character of the escape after the backslash at `at`; returns
// where the text goes on.
std::size_t unescape(std::string_view text, std::size_t at, std::string& out) {
  char c = text[at + 1];
  std::size_t digits = 0;
  switch (c) {
    case '0':
      out += '\0';
      return at + 2;
    case 'a':
      out += '\a';
      return at + 2;
    case 'b':
      out += '\b';
      return at + 2;
    case 't':
    case '\t':
      out += '\t';
      return at + 2;
    case 'n':
      out += '\n';
      return at + 2;
    case 'v':
      out += '\v';
      return at + 2;
    case 'f':
      out += '\f';
      return at + 2;
    case 'r':
      out += '\r';
      return at + 2;
    case 'e':
      out += '\x1B';
      return at + 2;
    case ' ':
    case '"':
    case '/':
    case '\\':
      out += c;
      return at + 2;
    case 'N':
      text::append_utf8(out, 0x85);
      return at + 2;
    case '_':
      text::append_utf8(out, 0xA0);
      return at + 2;
    case 'L':
      text::append_utf8(out, 0x2028);
      return at + 2;
    case 'P':
      text::append_utf8(out, 0x2029);
      return at + 2;
    case 'x':
      digits = 2;
      break;
    case 'u':
      digits = 4;
      break;
    case 'U':
      digits = 8;
      break;
    default:
      throw Error(fmt::format("`\\{}` is not a double-quoted escape",
                              text::terminal_safe_line(std::string_view(&c, 1))));
  }
  char32_t code = escaped_code(text, at + 2, digits);
  at += 2 + digits;
  // Text written by tools for UTF-16 strings escapes a character beyond the
  // first plane as a pair of surrogates.
  if (is_high_surrogate(code) && digits == 4 && text.substr(at, 2) == "\\u") {
    char32_t low = escaped_code(text, at + 2, 4);
    if (is_low_surrogate(low)) {
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 6;
    }
  }
  if (is_high_surrogate(code) || is_low_surrogate(code) || code > 0x10FFFF) {
    throw Error(fmt::format("the escape of U+{:04X} names no Unicode character", +code));
  }
  text::append_utf8(out, code);
  return at;
}

}  // namespace

std::string_view plain_scalar(std::string_view source, std::string& scratch) {
  auto at = k_breaks.find(source);
  if (at == std::string_view::npos) return source;
  scratch.assign(source.substr(0, at));
  while (at < source.size()) {
    if (is_break(source[at])) {
      at = fold_break(source, at, scratch, 0);
    } else {
      scratch += source[at++];
    }
  }
  return scratch;
}

std::string_view single_quoted_scalar(std::string_view inner, std::string& scratch) {
  auto at = k_single_stops.find(inner);
  if (at == std::string_view::npos) return inner;
  scratch.assign(inner.substr(0, at));
  while (at < inner.size()) {
    char c = inner[at];
    if (is_break(c)) {
      at = fold_break(inner, at, scratch, 0);
    } else {
      scratch += c;
      // The parser has checked that quotes inside come in pairs.
      at += c == '\'' ? 2 : 1;
    }
  }
  return scratch;
}

std::string_view double_quoted_scalar(std::string_view inner, std::string& scratch) {
  auto at = k_double_stops.find(inner);
  if (at == std::string_view::npos) return inner;
  scratch.assign(inner.substr(0, at));
  std::size_t kept = 0;  // white space before this came from escapes
  while (at < inner.size()) {
    char c = inner[at];
    if (is_break(c)) {
      at = fold_break(inner, at, scratch, kept);
    } else if (c != '\\') {
      scratch += c;
      ++at;
    } else if (at + 1 < inner.size() && is_break(inner[at + 1])) {
      // An escaped line break joins the lines: white space before the
      // backslash stays, the break and the next line's indentation go, and
      // each empty line after it is a line feed.
      ++at;
      for (bool first = true; at < inner.size() && is_break(inner[at]); first = false) {
        if (!first) scratch += '\n';
        at += break_length(inner, at);
        while (at < inner.size() && is_white(inner[at])) ++at;
      }
      kept = scratch.size();
    } else if (at + 1 < inner.size()) {
      at = unescape(inner, at, scratch);
      kept = scratch.size();
    } else {
      throw Error("a double-quoted scalar ends in a backslash");
    }
  }
  return scratch;
}

BlockHeader block_header(std::string_view text) {
  BlockHeader header;
  header.folded = !text.empty() && text[0] == '>';
  for (std::size_t at = 1; at < std::min<std::size_t>(text.size(), 3); ++at) {
    char c = text[at];
    if (c >= '1' && c <= '9') {
      header.indent = c - '0';
    } else if (c == '-') {
      header.chomp = BlockHeader::Chomp::Strip;
    } else if (c == '+') {
      header.chomp = BlockHeader::Chomp::Keep;
    } else {
      break;
    }
  }
  return header;
}

std::size_t find_block_header(std::string_view text, std::size_t from, std::size_t content_start) {
  for (auto at = from; at < std::min(content_start, text.size()); ++at) {
    char c = text[at];
    if (c == '|' || c == '>') return at;
    if (c == '#') {
      at = k_breaks.find(text, at);
      if (at == std::string_view::npos) break;
    }
  }
  return std::string_view::npos;
}

std::string_view block_scalar(std::string_view content, const BlockHeader& header,
                              int parent_indent, bool ends_text, std::string& scratch) {
  // The lines in turn: each without its break, whether it had one.
  struct Lines {
    std::string_view text;
    std::size_t at = 0;
    bool next(std::string_view& line, bool& broken) {
      if (at >= text.size()) return false;
      auto end = k_breaks.find(text, at);
      if (end == std::string_view::npos) {
        line = text.substr(at);
        broken = false;
        at = text.size();
        return true;
      }
      line = text.substr(at, end - at);
      broken = true;
      at = end + break_length(text, end);
      return true;
    }
  };
  auto leading_spaces = [](std::string_view line) {
    auto first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
  };

  std::size_t indent = 0;
  std::string_view line;
  bool broken = false;
  if (header.indent > 0) {
    indent = static_cast<std::size_t>(std::max(parent_indent, 0) + header.indent);
  } else {
    // The first line holding more than spaces sets it; with none, every line
    // is empty.
    indent = content.size() + 1;
    for (Lines lines{content}; lines.next(line, broken);) {
      auto spaces = leading_spaces(line);
      if (spaces < line.size()) {
        indent = spaces;
        break;
      }
    }
  }

  scratch.clear();
  bool any_content = false;
  bool previous_spaced = false;
  std::size_t empty = 0;  // empty lines since the last content line
  for (Lines lines{content}; lines.next(line, broken);) {
    auto spaces = leading_spaces(line);
    if (spaces == line.size() && spaces <= indent) {
      // Spaces after the last break are the next node's indentation; where
      // the text ends with them as the only line, that line is empty.
      if (broken || (ends_text && lines.at == content.size() && line.size() == content.size())) {
        ++empty;
      }
      continue;
    }
    auto text = line.substr(std::min(spaces, indent));
    bool spaced = !text.empty() && is_white(text[0]);
    if (!any_content) {
      scratch.append(empty, '\n');
    } else if (header.folded && !previous_spaced && !spaced) {
      if (empty == 0) {
        scratch += ' ';
      } else {
        scratch.append(empty, '\n');
      }
    } else {
      scratch.append(empty + 1, '\n');
    }
    scratch += text;
    any_content = true;
    previous_spaced = spaced;
    empty = 0;
  }
  switch (header.chomp) {
    case BlockHeader::Chomp::Strip:
      break;
    // The last line's break is kept also where the text ends without one.
    case BlockHeader::Chomp::Clip:
      if (any_content) scratch += '\n';
      break;
    case BlockHeader::Chomp::Keep:
      scratch.append(any_content ? empty + 1 : empty, '\n');
      break;
  }
  return scratch;
}

}  // namespace corvane_ai::documents::yaml
