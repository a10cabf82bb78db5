#include "text/toml_text.hpp"

#include <gtest/gtest.h>

#include "support/errors.hpp"

namespace corvane_ai::text::toml_text {
namespace {

TEST(TomlText, BasicStringReadsBackAsTheSameText) {
  for (std::string text : {std::string("plain é ✓"), std::string("q\"b\\s\n\t\r\b\f"),
                           std::string("\x01\x1f\x7f", 3), std::string()}) {
    auto literal = basic_string(text);
    auto table = parse("k = " + literal);
    EXPECT_EQ(table["k"].value<std::string>(), text) << literal;
    EXPECT_EQ(literal.find('\x7f'), std::string::npos) << "DEL must be escaped";
  }
}

// Thousands of levels of dotted keys once exhausted the reader's stack; keys
// are refused past 128 levels, and dots in strings, comments, floats and
// times do not count.
TEST(TomlText, KeysNestedTooDeeplyAreRefused) {
  auto dotted = [](int levels) {
    std::string key = "a";
    for (int i = 1; i < levels; ++i) key += ".a";
    return key;
  };
  EXPECT_EQ(test::error_of([&] { parse("[" + dotted(50000) + "]\nx = 1\n"); }),
            "keys nested more than 128 levels deep (line 1)");
  EXPECT_EQ(test::error_of([&] { parse("x = 1\n" + dotted(130) + " = 1\n"); }),
            "keys nested more than 128 levels deep (line 2)");
  EXPECT_EQ(test::error_of([&] { parse("t = { " + dotted(200) + " = 1 }\n"); }),
            "keys nested more than 128 levels deep (line 1)");

  std::string dots(1000, '.');
  std::string floats;
  for (int i = 0; i < 300; ++i) floats += "1.5, ";
  // 128 dots in the header and in the key; the rest in strings, comments and floats.
  auto text = "[" + dotted(129) + "]\n" + dotted(129) + " = 1\n" + "s = \"" + dots + "\" # " +
              dots + "\n" + "l = '" + dots + "'\n" + "m = \"\"\"\n" + dots + "\"\"\"\"\n" +
              "q = '''" + dots + "''''\n" + "f = [" + floats + "]\n";
  auto root = parse(text);
  EXPECT_EQ(root.at_path(dotted(129) + "." + dotted(129)).value<int64_t>(), 1);
  EXPECT_EQ(root.at_path(dotted(129) + ".m").value<std::string>(), dots + "\"");
}

}  // namespace
}  // namespace corvane_ai::text::toml_text
