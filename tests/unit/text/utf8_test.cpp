#include "text/utf8.hpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane_ai::text {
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
      {"\u2027\u202F\u2070\u200A\u2010\u205F\uFE10\u2801",
       "\u2027\u202F\u2070\u200A\u2010\u205F\uFE10\u2801",
       "\u2027\u202F\u2070\u200A\u2010\u205F\uFE10\u2801"},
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
      {"key = \"caf\xc3\xa9 \u2029 \U0001F50D\"\n", "key = \"caf\xc3\xa9 \\u2029 \U0001F50D\"\n"},
      // Bytes that are no character have no \u form: they stay.
      {"\"\x9b\xff\xe2\x80\"", "\"\x9b\xff\xe2\x80\""},
  };
  for (const auto& c : cases) {
    for (auto syntax : {EscapeSyntax::Json, EscapeSyntax::Toml}) {
      EXPECT_EQ(unicode_escaped(c.text, syntax), c.escaped) << testing::PrintToString(c.text);
    }
  }
}

// Each character that hides text, reorders it or breaks its line is escaped
// in every output, past U+FFFF too; letters, marks and emoji stay.
TEST(UnicodeEscapes, CoverInvisibleReorderingAndSeparatingCharacters) {
  struct Case {
    std::string text;
    std::string shown;
    std::string json;
    std::string toml;
  };
  const Case escaped_cases[] = {
      {"\u061C", "\\u{061c}", "\\u061c", "\\u061c"},                  // Arabic letter mark
      {"\u2028", "\\u{2028}", "\\u2028", "\\u2028"},                  // line separator
      {"\u2029", "\\u{2029}", "\\u2029", "\\u2029"},                  // paragraph separator
      {"\u00AD", "\\u{00ad}", "\\u00ad", "\\u00ad"},                  // soft hyphen
      {"\U000E0001", "\\u{e0001}", "\\udb40\\udc01", "\\U000e0001"},  // language tag
      {"\U000E0041\U000E007F", "\\u{e0041}\\u{e007f}", "\\udb40\\udc41\\udb40\\udc7f",
       "\\U000e0041\\U000e007f"},                                     // tag letter, cancel tag
      {"\U000E01EF", "\\u{e01ef}", "\\udb40\\uddef", "\\U000e01ef"},  // variation selector 256
      {"\uFE0F", "\\u{fe0f}", "\\ufe0f", "\\ufe0f"},                  // variation selector 16
      {"\u180E", "\\u{180e}", "\\u180e", "\\u180e"},                  // Mongolian vowel separator
      {"\u034F", "\\u{034f}", "\\u034f", "\\u034f"},                  // combining grapheme joiner
      {"\u200D", "\\u{200d}", "\\u200d", "\\u200d"},                  // zero-width joiner
      {"\u115F\u1160", "\\u{115f}\\u{1160}", "\\u115f\\u1160", "\\u115f\\u1160"},
      {"\u3164\uFFA0", "\\u{3164}\\u{ffa0}", "\\u3164\\uffa0", "\\u3164\\uffa0"},
      {"\u2800", "\\u{2800}", "\\u2800", "\\u2800"},                  // Braille blank
      {"\U0001D173", "\\u{1d173}", "\\ud834\\udd73", "\\U0001d173"},  // musical format
      // Around other text, which stays.
      {"pay\u00ADpal.example", "pay\\u{00ad}pal.example", "pay\\u00adpal.example",
       "pay\\u00adpal.example"},
  };
  for (const auto& c : escaped_cases) {
    EXPECT_EQ(terminal_safe(c.text), c.shown) << testing::PrintToString(c.text);
    EXPECT_EQ(terminal_safe_line(c.text), c.shown) << testing::PrintToString(c.text);
    EXPECT_EQ(unicode_escaped(c.text, EscapeSyntax::Json), c.json)
        << testing::PrintToString(c.text);
    EXPECT_EQ(unicode_escaped(c.text, EscapeSyntax::Toml), c.toml)
        << testing::PrintToString(c.text);
  }
  // e with a combining acute accent, which is no default-ignorable, CJK, a
  // non-breaking space, emoji (one with a skin tone) and the last code point.
  for (std::string text : {"\u00E9", "e\u0301", "\u65E5\u672C", "\u00A0", "\U0001F50D",
                           "\U0001F44D\U0001F3FD", "\u2027\u2070", "\U0010FFFF"}) {
    EXPECT_EQ(terminal_safe(text), text) << testing::PrintToString(text);
    EXPECT_EQ(terminal_safe_line(text), text) << testing::PrintToString(text);
    EXPECT_EQ(unicode_escaped(text, EscapeSyntax::Json), text) << testing::PrintToString(text);
    EXPECT_EQ(unicode_escaped(text, EscapeSyntax::Toml), text) << testing::PrintToString(text);
  }
}

// The set of code points with one of the properties listed, as the Unicode
// data files of the system name them.
class UnicodeFile {
 public:
  explicit UnicodeFile(const std::string& name) : m_stream(k_folder + name) {}

  bool found() const { return m_stream.is_open(); }

  // The first line, "# DerivedCoreProperties-15.0.0.txt".
  std::string version_line() {
    std::string line;
    std::getline(m_stream, line);
    return line;
  }

  // Each line's first field (one code point or a range "A..B") and its
  // field `field`, comments left out.
  template <typename Visit>
  void for_each_line(char separator, std::size_t field, const Visit& visit) {
    std::string line;
    while (std::getline(m_stream, line)) {
      line = line.substr(0, line.find('#'));
      std::vector<std::string> fields;
      std::stringstream parts(line);
      for (std::string part; std::getline(parts, part, separator);) {
        auto begin = part.find_first_not_of(' ');
        auto end = part.find_last_not_of(' ');
        fields.push_back(begin == std::string::npos ? "" : part.substr(begin, end - begin + 1));
      }
      if (fields.size() <= field) continue;
      auto dots = fields[0].find("..");
      char32_t first = std::stoul(fields[0].substr(0, dots), nullptr, 16);
      char32_t last =
          dots == std::string::npos ? first : std::stoul(fields[0].substr(dots + 2), nullptr, 16);
      visit(first, last, fields[field]);
    }
  }

 private:
  static inline const std::string k_folder = "/usr/share/unicode/";
  std::ifstream m_stream;
};

// The table in the source is the properties of Unicode 15.0 (Debian's
// unicode-data package), code point by code point.
TEST(UnicodeEscapes, TableMatchesTheUnicodeDataFiles) {
  UnicodeFile derived("DerivedCoreProperties.txt");
  UnicodeFile props("PropList.txt");
  UnicodeFile data("UnicodeData.txt");
  if (!derived.found() || !props.found() || !data.found()) {
    GTEST_SKIP() << "no Unicode data files in /usr/share/unicode (package unicode-data)";
  }
  ASSERT_EQ(derived.version_line(), "# DerivedCoreProperties-15.0.0.txt")
      << "the table follows Unicode 15.0: update it to the version installed";
  std::vector<bool> expected(0x110000, false);
  auto mark = [&](char32_t first, char32_t last) {
    for (char32_t code = first; code <= last; ++code) expected[code] = true;
  };
  derived.for_each_line(';', 1, [&](char32_t first, char32_t last, const std::string& property) {
    if (property == "Default_Ignorable_Code_Point") mark(first, last);
  });
  props.for_each_line(';', 1, [&](char32_t first, char32_t last, const std::string& property) {
    if (property == "Bidi_Control") mark(first, last);
  });
  data.for_each_line(';', 2, [&](char32_t first, char32_t last, const std::string& category) {
    if (category == "Zl" || category == "Zp") mark(first, last);
  });
  for (char32_t blank : {0x115F, 0x1160, 0x3164, 0xFFA0, 0x2800}) mark(blank, blank);
  // Sanity of the reading itself: one of each source.
  ASSERT_TRUE(expected[0xE0001] && expected[0x061C] && expected[0x2029]);

  int wrong = 0;
  for (char32_t code = 0; code < expected.size() && wrong < 10; ++code) {
    if (needs_unicode_escape(code) != expected[code]) {
      ++wrong;
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(code)
                    << (expected[code] ? " is missing from the table" : " is in the table");
    }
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
}  // namespace corvane_ai::text
