#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::util {

// One character read from UTF-8 text: its code point and length in bytes or,
// where the bytes are ill-formed, no code point and the length of the maximal
// ill-formed subpart (what one U+FFFD stands for, as Unicode recommends).
struct Utf8Char {
  std::size_t length;
  std::optional<char32_t> code;
};

// The character at `at`, which lies inside `text`. Overlong forms, surrogates
// and values above U+10FFFF are ill-formed.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code);

bool is_valid_utf8(std::string_view text);

// The text with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether `text` holds a C0 control (tab and line break included), DEL or a
// C1 control encoded in UTF-8.
bool has_control(std::string_view text);

// `text` as it can be shown on a terminal without acting on it: control
// characters other than tab and line break (C0, DEL and C1, also as UTF-8)
// become a visible \xNN, so that text from a reply, a file or the environment
// cannot move the cursor, rewrite the screen or set the clipboard.
std::string terminal_safe(std::string_view text);

}  // namespace corvane_ai::util
