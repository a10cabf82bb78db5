/*
 * Checks and converts text for messages and settings. One strict UTF-8 decoder drives both the
 * validity check and the terminal escaping: each walks the text by the length it returns, and a
 * length of 0 makes the first fail and the second take that byte alone. The word and path helpers
 * stand apart from it, and nothing here keeps state between calls.
 */
#include "util/common.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace corvane_ai::util {

namespace {

// The length of the well-formed UTF-8 sequence at `i` and its code point, or
// a length of 0 when the bytes there are not one.
std::pair<std::size_t, std::uint32_t> utf8_sequence(std::string_view text, std::size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  std::size_t length;
  std::uint32_t min;
  std::uint32_t code;
  if (c < 0x80) {
    return {1, c};
  } else if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = c & 0x07;
  } else {
    return {0, 0};
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is refused, not read past.
  if (i + length > text.size()) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past the Unicode range are invalid.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {length, code};
}

bool is_control(std::uint32_t code) {
  return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto length = utf8_sequence(text, i).first;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [length, code] = utf8_sequence(text, i);
    // A stray byte stands for itself: 0x80-0x9F are C1 controls to a
    // terminal that does not read UTF-8.
    if (length == 0) length = 1, code = static_cast<unsigned char>(text[i]);
    if (is_control(code)) {
      constexpr const char* k_hex = "0123456789abcdef";
      out += "\\x";
      // Two digits are enough because is_control accepts nothing above 0x9F: ESC (0x1B) becomes
      // \x1b, and U+0085, two bytes in UTF-8, becomes the single escape \x85.
      out += k_hex[code >> 4];
      out += k_hex[code & 0xF];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Given both ends, std::equal also compares lengths, so a text does not equal a longer one it
  // begins.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<bool> parse_bool_word(std::string_view word) {
  auto is_one_of = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view known) { return equals_ignoring_case(word, known); });
  };
  if (is_one_of({"y", "yes", "t", "true", "on", "1"})) return true;
  if (is_one_of({"n", "no", "f", "false", "off", "0"})) return false;
  return std::nullopt;
}

std::string display_path(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  std::string text(u8.begin(), u8.end());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace corvane_ai::util
