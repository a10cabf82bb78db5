#include "documents/yaml_precheck.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.hpp"

namespace corvane_ai::documents {
namespace {

using test::error_of;

// More brackets than the cap: counted where they do not open anything, they
// refuse the document.
const std::string k_deep(k_max_yaml_depth + 1, '[');

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(YamlPrecheck, CountsOnlyBracketsThatOpenCollections) {
  const std::vector<std::string> accepted = {
      nested(k_max_yaml_depth),
      "a:\n  - " + nested(k_max_yaml_depth) + "\n",
      "{a: " + std::string(999, '{') + std::string(1000, '}') + "\n",
      // Quoted scalars, also across lines, with their escapes.
      "a: 'it''s " + k_deep + "'\n",
      "a: \"\\\" " + k_deep + "\"\n",
      "a: \"x\n  " + k_deep + "\"\n",
      "{\"a\":'" + k_deep + "'}\n",
      // Comments, in block and flow context.
      "# " + k_deep + "\na: 1\n",
      "a: 1 # " + k_deep + "\n",
      "a: [b, # " + k_deep + "\n  c]\n",
      // Brackets, quotes and '#' in plain scalars.
      "a: b" + k_deep + "\n",
      "key: ]" + k_deep + "\n",
      "x: {y}z" + k_deep + "\n",
      "a#b: c#" + k_deep + "\n",
      "a: [it's, b]\nc: '" + k_deep + "'\n",
      "a: [a\"b, c]\nd: \"" + k_deep + "\"\n",
      "a: [[x 'y], z]\nb: '" + k_deep + "'\n",
      // A plain scalar going on in more indented lines, and in flow context.
      "a: b\n  " + k_deep + "\n",
      "key:\n  word\n  " + k_deep + "\n",
      "a: [[b\n  'c], d, \"" + k_deep + "\"]\n",
      // Block scalars: header anywhere a node starts, content by indentation.
      "description: |\n  " + k_deep + " '\nnext: 1\n",
      ">\n" + k_deep + "\n",
      "--- |\n" + k_deep + "\n",
      "- a: |\n   " + k_deep + "\n  b: 1\n",
      "key:\n  |\n  " + k_deep + "\n",
      "a: |2-\n      x\n\n  " + k_deep + "\n",
      "a: >- # " + k_deep + "\n  " + k_deep + "\n",
      // Anchors and tags, whose names stop at flow indicators.
      "a: [&x ']', !t \"" + k_deep + "\", !<tag:[x]> " + nested(3) + "]\n",
  };
  for (const auto& text : accepted) {
    EXPECT_NO_THROW(precheck_yaml(text)) << text.substr(0, 60);
  }
}

TEST(YamlPrecheck, RefusesNestingPastTheCapWhereItIs) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {k_deep, "line 1 column 1001"},
      {"a:\n  - " + std::string(1001, '{'), "line 2 column 1005"},
      {"a: |\n  x\nb: " + k_deep, "line 3 column 1004"},
      {"a: 'x''y'\nb: \"\\\"\" # '\nc: " + k_deep, "line 3 column 1004"},
      {[] {
         std::string text;
         for (int i = 0; i < 1001; ++i) text += "{a: ";
         return text;
       }(),
       "line 1 column 4001"},
      {[] {
         std::string text;
         for (int i = 0; i < 1001; ++i) text += "[\n";
         return text;
       }(),
       "line 1001 column 1"},
      {"é: " + k_deep, "line 1 column 1004"},
  };
  for (const auto& [text, where] : refused) {
    EXPECT_EQ(error_of([&] { precheck_yaml(text); }), "nesting deeper than 1000 levels at " + where)
        << text.substr(0, 60);
  }
}

TEST(YamlPrecheck, RefusesControlsAndMalformedUtf8First) {
  EXPECT_EQ(error_of([] { precheck_yaml("a: [\x0c" + k_deep); }),
            "control character U+000C is not allowed, at line 1 column 5");
  EXPECT_EQ(error_of([] { precheck_yaml("é: \xff" + k_deep); }),
            "invalid UTF-8, at line 1 column 4");
}

}  // namespace
}  // namespace corvane_ai::documents
