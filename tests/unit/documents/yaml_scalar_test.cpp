// Scalar values through the whole reader: where a scalar lies comes from the
// parser, its value from its source text.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "documents/yaml_to_json.hpp"
#include "support/errors.hpp"

namespace corvane_ai::documents {
namespace {

using test::error_of;
using Cases = std::vector<std::pair<std::string, std::string>>;

void expect_values(const Cases& cases) {
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(yaml_to_json(yaml), json) << yaml;
  }
}

TEST(YamlScalar, FlowScalarsFoldTheirLines) {
  expect_values({
      {"a: plain\n  more \t\n\n  text  # c\nb: x#y", R"({"a":"plain more\ntext","b":"x#y"})"},
      {"a: 'it''s ''''U'''' ok'", R"({"a":"it's ''U'' ok"})"},
      {"a: 'x  \n\n \t y  \n  z'", R"({"a":"x\ny z"})"},
      {"a: 'a\n  '", R"({"a":"a "})"},
      {"a: \"x \t\n  y \\t \n z\"", R"({"a":"x y \t z"})"},
      {"{a: 'x\n y', b: \"p\n\n q\", c: r\n s}", R"({"a":"x y","b":"p\nq","c":"r s"})"},
      // Line breaks are CR LF, CR or LF.
      {"a: 'p\r\n  q'\r\nb: \"r\r\r s\"", R"({"a":"p q","b":"r\ns"})"},
  });
}

TEST(YamlScalar, DoubleQuotedEscapes) {
  expect_values({
      {R"("\0\a\b\t\	\n\v\f\r\e\ \"\/\\")", R"("\u0000\u0007\b\t\t\n\u000b\f\r\u001b \"/\\")"},
      {R"("\N\_\L\P")", "\"\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\""},
      {R"("\x41\xe9 \u00E9 \U0001F600 \ud83d\ude00")",
       "\"A\xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80 "
       "\xF0\x9F\x98\x80\""},
      // An escaped line break joins the lines, keeping the white space
      // before it; each empty line after it is a line feed.
      {"- \"a \\\n   b\\\n\n c\\ \n d\"", R"(["a b\nc  d"])"},
      {"- \"x\\t\n  y\"", R"(["x\t y"])"},
  });
  for (const auto* yaml : {R"("\q")", R"("\x4")", R"("\uDC00")", R"("\U00110000")"}) {
    EXPECT_NE(error_of([&] { yaml_to_json(yaml); }), "<no error>") << yaml;
  }
}

TEST(YamlScalar, LiteralBlocks) {
  expect_values({
      {"a: |\n  x\n\n   y\n  z\n\n\nb: 1", R"({"a":"x\n\n y\nz\n","b":1})"},
      {"a: |-\n  x\n\n", R"({"a":"x"})"},
      {"a: |+\n  x\n\n\nb: 1", R"({"a":"x\n\n\n","b":1})"},
      {"a: |+\n\n\n", R"({"a":"\n\n"})"},
      {"a: |\n\n\n", R"({"a":""})"},
      // The last line keeps its break where the text ends without one.
      {"a: |\n  x", R"({"a":"x\n"})"},
      {"a: |\n  x\n   ", R"({"a":"x\n \n"})"},
      // Indentation indicators count from the collection's indentation.
      {"a: |2-\n    x\n   y\n", R"({"a":"  x\n y"})"},
      {"--- |1\n  x\n", R"(" x\n")"},
      {"a:\n - |1\n   x\n", R"({"a":[" x\n"]})"},
      {"a:\n  - - |2\n       z\n", R"({"a":[[" z\n"]]})"},
      // The header is found past properties and comments holding `|` or `>`.
      {"a: !!str &x |  # c | > x\n  x\nb: *x", R"({"a":"x\n","b":"x\n"})"},
      {"a: # c |\n  >\n  x\n", R"({"a":"x\n"})"},
      {"? |\n x\n: >\n y\n", R"({"x\n":"y\n"})"},
      {"a: |\r\n  x\r\n\r\n  y\r\n", R"({"a":"x\n\ny\n"})"},
      {"a: |\n  x\n  \t\n  y\n", R"({"a":"x\n\t\ny\n"})"},
  });
}

TEST(YamlScalar, FoldedBlocks) {
  expect_values({
      // Lines fold into spaces, empty lines into line feeds; lines indented
      // deeper keep their breaks.
      {"a: >\n  one\n  two\n\n   three\n  four\n\n\n  five\n",
       R"({"a":"one two\n\n three\nfour\n\nfive\n"})"},
      {"d: >-\n  configured.\n\n   This endpoint\n", R"({"d":"configured.\n\n This endpoint"})"},
      {"a: >\n  a\n  \tb\n  c\n", R"({"a":"a\n\tb\nc\n"})"},
      {"a: >+\n\n  x\n\n", R"({"a":"\nx\n\n"})"},
      {"a: >\n\n\n", R"({"a":""})"},
      {"a: >\n  trailing  \n  spaces \n", R"({"a":"trailing   spaces \n"})"},
  });
}

}  // namespace
}  // namespace corvane_ai::documents
