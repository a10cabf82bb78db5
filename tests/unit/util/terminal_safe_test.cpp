#include <string>

#include <gtest/gtest.h>

#include "util/common.hpp"

namespace corvane_ai::util {
namespace {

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace corvane_ai::util
