#include "util/utf8.hpp"

namespace corvane_ai::util {

namespace {

bool is_c0_c1_or_del(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

bool is_control(char32_t code) { return code != '\t' && code != '\n' && is_c0_c1_or_del(code); }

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

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto next = decode_utf8(text, i);
    // A stray byte stands for itself: 0x80-0x9F are C1 controls to a
    // terminal that does not read UTF-8.
    std::size_t length = next.code ? next.length : 1;
    char32_t code = next.code.value_or(static_cast<unsigned char>(text[i]));
    if (is_control(code)) {
      constexpr const char* k_hex = "0123456789abcdef";
      out += "\\x";
      out += k_hex[code >> 4];
      out += k_hex[code & 0xF];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace corvane_ai::util
