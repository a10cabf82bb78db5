#include "util/utf8.hpp"

namespace corvane_ai::util {

namespace {

bool is_c0_c1_or_del(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Bidirectional controls reorder the text after them and zero-width
// characters are not seen at all: either makes text read other than it is.
bool is_bidi_or_zero_width(char32_t code) {
  return (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

void append_hex(std::string& out, char32_t code, int digits) {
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
    if (is_bidi_or_zero_width(shown)) {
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

std::string unicode_escaped(std::string_view text) {
  return escaped(text, [](std::string& out, std::optional<char32_t> code, unsigned char) {
    // C0 controls are the writers' to escape (see the header).
    if (!code || *code < 0x7F) return false;
    if (!is_c0_c1_or_del(*code) && !is_bidi_or_zero_width(*code)) return false;
    out += "\\u";
    append_hex(out, *code, 4);
    return true;
  });
}

}  // namespace corvane_ai::util
