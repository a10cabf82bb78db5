/*
 * Pins how indent_json re-indents JSON by two spaces while copying tokens verbatim, by comparing
 * whole output strings.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::util {
namespace {

TEST(IndentJson, LaysOutNestedValuesAndKeepsTokensAsWritten) {
  // Numbers must stay text: through a double, 2.50 would lose its zero and 1e400 would overflow.
  // Empty containers stay on one line.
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
}  // namespace corvane_ai::util
