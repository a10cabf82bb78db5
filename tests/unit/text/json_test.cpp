#include "text/json.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corvane_ai::text {
namespace {

using namespace std::string_literals;

// The scan reads eight bytes at a time: every byte value at every position
// of a word and past it must be found, and only those that need care.
TEST(FindJsonSpecial, FindsExactlyTheBytesAStringCannotHoldAsTheyAre) {
  for (int value = 0; value < 256; ++value) {
    auto c = static_cast<unsigned char>(value);
    bool escaped = c < 0x20 || c == '"' || c == '\\';
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = static_cast<char>(c);
      EXPECT_EQ(find_json_special(text, 0), escaped ? at : text.size()) << value << " " << at;
      EXPECT_EQ(find_json_special(text, 0, true), escaped || c >= 0x80 ? at : text.size())
          << value << " " << at;
      EXPECT_EQ(find_json_special(text, at + 1), text.size()) << value << " " << at;
    }
  }
}

TEST(AppendJsonString, EscapesQuotesBackslashesAndControlsOnly) {
  std::string out = "x";
  append_json_string(out, "0123456789\"\\\b\f\n\r\t\x01\x1f\0 \x7f\xc3\xa9/"s);
  EXPECT_EQ(out, "x\"0123456789\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\\u0000 \x7f\xc3\xa9/\"");
  out.clear();
  append_json_string(out, "");
  EXPECT_EQ(out, "\"\"");
}

TEST(IndentJson, LaysOutNestedValuesAndKeepsTokensAsWritten) {
  EXPECT_EQ(indent_json(R"({"a":[1,2.50,1e400],"b":{},"c":[],"d":{"e":null}})"),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2.50,\n"
            "    1e400\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"e\": null\n"
            "  }\n"
            "}");
}

TEST(IndentJson, LeavesStringsAlone) {
  // Structural characters and escaped quotes inside strings are text.
  EXPECT_EQ(indent_json(R"(["{a:1,[b]}","say \"hi\", \\","\\"])"),
            "[\n  \"{a:1,[b]}\",\n  \"say \\\"hi\\\", \\\\\",\n  \"\\\\\"\n]");
  EXPECT_EQ(indent_json(R"("plain")"), R"("plain")");
  EXPECT_EQ(indent_json("[]"), "[]");
}

}  // namespace
}  // namespace corvane_ai::text
