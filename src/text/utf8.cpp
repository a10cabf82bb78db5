#include "text/utf8.hpp"

#include <algorithm>
#include <iterator>

namespace corvane_ai::text {

namespace {

bool is_c0_c1_or_del(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The characters that reorder text, hide it or break its line without being
// controls, from the Unicode 15.0 data (DerivedCoreProperties.txt,
// PropList.txt, UnicodeData.txt): Bidi_Control, Default_Ignorable_Code_Point,
// the general categories Zl and Zp, and the Hangul fillers and the Braille
// blank, which draw as nothing although they are letters or symbols. Sorted,
// apart and inclusive; a test checks it against those files.
struct CodeRange {
  char32_t first;
  char32_t last;
};
constexpr CodeRange k_unicode_escaped[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F}, {0x2800, 0x2800},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

constexpr bool sorted_apart(const CodeRange* begin, const CodeRange* end) {
  for (const auto* range = begin; range != end; ++range) {
    if (range->first > range->last) return false;
    if (range != begin && range->first <= (range - 1)->last + 1) return false;
  }
  return true;
}
static_assert(sorted_apart(std::begin(k_unicode_escaped), std::end(k_unicode_escaped)));

// A code point of at least `min_digits` hexadecimal digits, lowercase.
void append_hex(std::string& out, char32_t code, int min_digits) {
  int digits = min_digits;
  while (digits < 8 && (code >> (4 * digits)) != 0) ++digits;
  constexpr std::string_view k_hex = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += k_hex[(code >> shift) & 0xF];
}

// `text` with each character for which `escape` appends an escape to `out`
// (and returns true) replaced by it. `escape` gets the character's code point
// (none for a byte of ill-formed UTF-8, which comes alone) and first byte.
template <typename Escape>
std::string escaped(std::string_view text, const Escape& escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto next = decode_utf8(text, i);
    std::size_t length = next.code ? next.length : 1;
    if (!escape(out, next.code, static_cast<unsigned char>(text[i]))) {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string terminal_escaped(std::string_view text, bool keep_line_breaks) {
  return escaped(text, [&](std::string& out, std::optional<char32_t> code, unsigned char byte) {
    // A stray byte stands for itself: 0x80-0x9F are C1 controls to a
    // terminal that does not read UTF-8.
    char32_t shown = code.value_or(byte);
    if (shown == '\t' || (shown == '\n' && keep_line_breaks)) return false;
    if (is_c0_c1_or_del(shown)) {
      out += "\\x";
      append_hex(out, shown, 2);
      return true;
    }
    if (needs_unicode_escape(shown)) {
      out += "\\u{";
      append_hex(out, shown, 4);
      out += '}';
      return true;
    }
    return false;
  });
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, lead};
  // The ranges of Unicode's table of well-formed sequences: the second byte's
  // range excludes overlong forms, surrogates and values past U+10FFFF.
  std::size_t length = 0;
  char32_t code = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, std::nullopt};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k == text.size()) return {k, std::nullopt};
    auto next = static_cast<unsigned char>(text[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {k, std::nullopt};
    code = (code << 6) | (next & 0x3F);
  }
  return {length, code};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto next = decode_utf8(text, i);
    if (!next.code) return false;
    i += next.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto next = decode_utf8(bytes, i);
    if (next.code) {
      text.append(bytes.substr(i, next.length));
    } else {
      text += "\xEF\xBF\xBD";
    }
    i += next.length;
  }
  return text;
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto next = decode_utf8(text, i);
    if (next.code && is_c0_c1_or_del(*next.code)) return true;
    i += next.length;
  }
  return false;
}

std::string terminal_safe(std::string_view text) { return terminal_escaped(text, true); }

std::string terminal_safe_line(std::string_view text) { return terminal_escaped(text, false); }

bool needs_unicode_escape(char32_t code) {
  // Most text is ASCII, which the table starts above.
  if (code < k_unicode_escaped[0].first) return false;
  const auto* after =
      std::upper_bound(std::begin(k_unicode_escaped), std::end(k_unicode_escaped), code,
                       [](char32_t value, const CodeRange& range) { return value < range.first; });
  return code <= (after - 1)->last;
}

std::string unicode_escaped(std::string_view text, EscapeSyntax syntax) {
  return escaped(text, [&](std::string& out, std::optional<char32_t> code, unsigned char) {
    // C0 controls are the writers' to escape (see the header).
    if (!code || *code < 0x7F) return false;
    if (!is_c0_c1_or_del(*code) && !needs_unicode_escape(*code)) return false;
    if (*code <= 0xFFFF) {
      out += "\\u";
      append_hex(out, *code, 4);
    } else if (syntax == EscapeSyntax::Toml) {
      out += "\\U";
      append_hex(out, *code, 8);
    } else {
      // JSON reaches past U+FFFF only by a UTF-16 surrogate pair.
      char32_t offset = *code - 0x10000;
      out += "\\u";
      append_hex(out, 0xD800 + (offset >> 10), 4);
      out += "\\u";
      append_hex(out, 0xDC00 + (offset & 0x3FF), 4);
    }
    return true;
  });
}

}  // namespace corvane_ai::text
