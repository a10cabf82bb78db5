#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::text {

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

// Whether a character reorders text, hides it or breaks its line although it
// is no control: the bidirectional controls and the default-ignorable
// characters (U+200B-U+200F, U+202A-U+202E, U+2066-U+2069, U+FEFF, U+00AD,
// the variation selectors, the tag characters U+E0000-U+E007F, ...), the line
// and paragraph separators U+2028 and U+2029, and the Hangul and Braille blanks
// U+115F, U+1160, U+3164, U+FFA0 and U+2800, by the properties of Unicode 15.0.
// Combining marks and the emoji themselves are none of these; the zero-width
// joiner is, so an emoji sequence shows as its parts.
bool needs_unicode_escape(char32_t code);

// `text` as it can be shown on a terminal without acting on it, so that text
// from a reply, a file or the environment cannot move the cursor, rewrite the
// screen, set the clipboard, reorder what follows or hide text:
// - control characters other than tab and line break (C0, DEL and C1, also as
//   UTF-8, and a stray byte 0x80-0x9F) become a visible \xNN, lowercase;
// - the characters of needs_unicode_escape become a visible \u{NNNN} (more
//   digits past U+FFFF), lowercase.
// For multi-line text: review feedback, a whole value shown alone.
std::string terminal_safe(std::string_view text);

// As terminal_safe, with line breaks escaped too (\x0a): for a one-line field
// (a file name, a URL, a configuration value in a list, an error message),
// where a line break would forge a line of its own.
std::string terminal_safe_line(std::string_view text);

// The syntax of a document's string escapes past U+FFFF.
enum class EscapeSyntax { Json, Toml };

// JSON text, or TOML text whose strings are all basic strings, with DEL, the
// C1 controls and the characters of needs_unicode_escape written as \uNNNN
// (lowercase), the escape both take inside a string: the same document in
// bytes a terminal cannot act on. Past U+FFFF, JSON takes a surrogate pair
// (\udb40\udc01) and TOML \UNNNNNNNN. Such characters can stand only inside
// strings there; C0 controls are left alone, as the writers escape them inside
// strings and outside they are the document's own line breaks. Ill-formed
// UTF-8 stays as it is.
std::string unicode_escaped(std::string_view text, EscapeSyntax syntax);

}  // namespace corvane_ai::text
