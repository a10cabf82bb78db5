/*
 * Checks that text written by basic_string comes back unchanged through the TOML parser.
 */
#include "util/toml_text.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::util::toml_text {
namespace {

TEST(TomlText, BasicStringReadsBackAsTheSameText) {
  for (std::string text : {std::string("plain é ✓"), std::string("q\"b\\s\n\t\r\b\f"),
                           std::string("\x01\x1f\x7f", 3), std::string()}) {
    auto literal = basic_string(text);
    auto table = parse("k = " + literal);
    EXPECT_EQ(table["k"].value<std::string>(), text) << literal;
    // Looks at the literal itself, because the round trip above compares only the parsed value.
    EXPECT_EQ(literal.find('\x7f'), std::string::npos) << "DEL must be escaped";
  }
}

}  // namespace
}  // namespace corvane_ai::util::toml_text
