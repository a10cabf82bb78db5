#include "util/utf8.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane_ai::util {
namespace {

TEST(DecodeUtf8, ReadsWellFormedSequencesAndMaximalIllFormedSubparts) {
  struct Case {
    std::string text;
    std::size_t length;
    std::optional<char32_t> code;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      // The first and last value of each length.
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      // Around the surrogates.
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xED\xA0\x80", 1, std::nullopt},
      {"\xED\xBF\xBF", 1, std::nullopt},
      // Overlong forms.
      {"\xC0\x80", 1, std::nullopt},
      {"\xC1\xBF", 1, std::nullopt},
      {"\xE0\x9F\xBF", 1, std::nullopt},
      {"\xF0\x8F\xBF\xBF", 1, std::nullopt},
      // Past U+10FFFF, and bytes that never lead.
      {"\xF4\x90\x80\x80", 1, std::nullopt},
      {"\xF5\x80\x80\x80", 1, std::nullopt},
      {"\xF8\x88\x80\x80\x80", 1, std::nullopt},
      {"\xFF", 1, std::nullopt},
      {"\x80", 1, std::nullopt},
      {"\xBF\x80", 1, std::nullopt},
      // Truncated by the end of the text or by a byte that does not continue.
      {"\xC3", 1, std::nullopt},
      {"\xE2\x82", 2, std::nullopt},
      {"\xF0\x9F\x98", 3, std::nullopt},
      {"\xE2"
       "A",
       1, std::nullopt},
      {"\xF0\x9F\x98"
       "A",
       3, std::nullopt},
      {"\xE2\x82\xC2\xA0", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decode_utf8(c.text, 0);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(decoded.code, c.code) << testing::PrintToString(c.text);
    bool whole = c.code && c.length == c.text.size();
    EXPECT_EQ(is_valid_utf8(c.text), whole) << testing::PrintToString(c.text);
  }
}

TEST(DecodeUtf8, ReadsAtAnyPositionAndStopsAtTheEnd) {
  const std::string text = "a\xC3\xA9\xE2\x82";
  EXPECT_EQ(decode_utf8(text, 1).code, 0xE9U);
  EXPECT_EQ(decode_utf8(text, 1).length, 2U);
  EXPECT_EQ(decode_utf8(text, 2).code, std::nullopt);
  // A sequence cut off by the end of the view, not of the memory behind it.
  EXPECT_EQ(decode_utf8(std::string_view(text).substr(0, 2), 1).length, 1U);
  EXPECT_EQ(decode_utf8(text, 3).length, 2U);
  EXPECT_EQ(decode_utf8(text, 3).code, std::nullopt);
}

TEST(AppendUtf8, EncodesWhatDecodingReads) {
  for (char32_t code : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF},
                        char32_t{0x800}, char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFD},
                        char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    append_utf8(text, code);
    auto decoded = decode_utf8(text, 0);
    EXPECT_EQ(decoded.code, code) << static_cast<unsigned>(code);
    EXPECT_EQ(decoded.length, text.size()) << static_cast<unsigned>(code);
  }
}

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
  const std::string k_fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \U0001F50D", "caf\xC3\xA9 \U0001F50D"},
      {"", ""},
      // Unicode's own example of replacement by maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + k_fffd + k_fffd + k_fffd + "b" + k_fffd + "c" + k_fffd + k_fffd + "d"},
      // Each byte of an overlong form, a surrogate or a value past U+10FFFF.
      {"\xC0\xAF", k_fffd + k_fffd},
      {"\xED\xA0\x80", k_fffd + k_fffd + k_fffd},
      {"\xF4\x90\x80\x80", k_fffd + k_fffd + k_fffd + k_fffd},
      // A truncated sequence is one subpart, at the end or before other text.
      {"x\xF0\x9F\x98", "x" + k_fffd},
      {"\xE2\x82y", k_fffd + "y"},
      // Controls are not its business.
      {"\x1b[2J\xC2\x9B", "\x1b[2J\xC2\x9B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalSafe, ShowsControlsEscapedAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, tab\tand\nline break", "plain text, tab\tand\nline break"},
      {"", ""},
      // Colour, cursor movement, a clipboard write, a screen clear.
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},
      {std::string("a\rb\bc\0d", 7), "a\\x0db\\x08c\\x00d"},
      {"del\x7f", "del\\x7f"},
      // C1 controls as UTF-8 (CSI, OSC) and as stray bytes.
      {"\xc2\x9b"
       "31m",
       "\\x9b31m"},
      {"\xc2\x9d", "\\x9d"},
      {"\x9b"
       "2J",
       "\\x9b2J"},
      // Text that is no control stays byte for byte, also invalid UTF-8.
      {"caf\xc3\xa9 \xc2\xa0 \U0001F50D \\x1b", "caf\xc3\xa9 \xc2\xa0 \U0001F50D \\x1b"},
      {"\xff\xfe \xe2\x82", "\xff\xfe \xe2\\x82"},
      // Ill-formed sequences are read a byte at a time, so that a C1 byte
      // inside one is still caught: overlong, surrogate, past U+10FFFF.
      {"\xc0\x9b", "\xc0\\x9b"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},
      {"\xf4\x90\x80\x9b", "\xf4\\x90\\x80\\x9b"},
      {"\xe2\x9b", "\xe2\\x9b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.shown) << testing::PrintToString(c.text);
  }
}

// Characters that reorder or hide text are shown as \u{...}; the one-line form
// also escapes line breaks, which the multi-line form keeps.
TEST(TerminalSafe, BidiZeroWidthAndLineBreaksInOneLineFields) {
  struct Case {
    std::string text;
    std::string shown;
    std::string line;
  };
  const Case cases[] = {
      // A file name that reads "exe.txt" on screen.
      {"evil\u202Etxt.exe", "evil\\u{202e}txt.exe", "evil\\u{202e}txt.exe"},
      // The edges of each range, and their neighbours, which stay.
      {"\u202A\u2066\u2069\u200B\u200F\u2060\uFEFF",
       "\\u{202a}\\u{2066}\\u{2069}\\u{200b}\\u{200f}\\u{2060}\\u{feff}",
       "\\u{202a}\\u{2066}\\u{2069}\\u{200b}\\u{200f}\\u{2060}\\u{feff}"},
      {"\u2029\u202F\u2065\u206A\u200A\u2010\u205F\u2061\uFE0F",
       "\u2029\u202F\u2065\u206A\u200A\u2010\u205F\u2061\uFE0F",
       "\u2029\u202F\u2065\u206A\u200A\u2010\u205F\u2061\uFE0F"},
      // A line break in a name must not forge a line of its own.
      {"a.ts\nERROR: forged", "a.ts\nERROR: forged", "a.ts\\x0aERROR: forged"},
      {"tab\tstays\r\n", "tab\tstays\\x0d\n", "tab\tstays\\x0d\\x0a"},
      {"\xc2\x85next", "\\x85next", "\\x85next"},
      // The start of a bidi control cut short is bytes, not the control.
      {"\xe2\x80", "\xe2\\x80", "\xe2\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.shown) << testing::PrintToString(c.text);
    EXPECT_EQ(terminal_safe_line(c.text), c.line) << testing::PrintToString(c.text);
  }
}

// JSON and TOML keep their values: only the escape a string takes changes.
TEST(UnicodeEscaped, WritesWhatATerminalActsOnAsUnicodeEscapes) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"{\n  \"a\": \"x\u202E\xc2\x9b\x7f\u200B\uFEFF\\n\"\n}",
       "{\n  \"a\": \"x\\u202e\\u009b\\u007f\\u200b\\ufeff\\n\"\n}"},
      {"key = \"caf\xc3\xa9 \u2029 \U0001F50D\"\n", "key = \"caf\xc3\xa9 \u2029 \U0001F50D\"\n"},
      // Bytes that are no character have no \u form: they stay.
      {"\"\x9b\xff\xe2\x80\"", "\"\x9b\xff\xe2\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_escaped(c.text), c.escaped) << testing::PrintToString(c.text);
  }
}

// Unlike terminal_safe, tab and line break count: they change a header.
TEST(HasControl, FindsC0DelAndC1ButNotPrintableText) {
  for (std::string_view text : {"a\tb", "line\r\n", "\x7f", "p\xC2\x85w", "\x1b[2J"}) {
    EXPECT_TRUE(has_control(text)) << text;
  }
  for (std::string_view text : {"", "t0ken",
                                "Schr\xC3\xB6"
                                "dinger \xE2\x80\x99",
                                "\xC2\xA0"}) {
    EXPECT_FALSE(has_control(text)) << text;
  }
}

}  // namespace
}  // namespace corvane_ai::util
