#include "documents/yaml_to_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/errors.hpp"

namespace corvane_ai::documents {
namespace {

using test::error_of;

TEST(YamlToJson, NestingDepthIsCapped) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(yaml_to_json(nested(1000)), nested(1000));
  EXPECT_NE(error_of([&] { yaml_to_json(nested(1001)); }).find("nesting deeper than 1000 levels"),
            std::string::npos);
  std::string block;
  for (int i = 0; i < 1001; ++i) block += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
  EXPECT_NE(error_of([&] { yaml_to_json(block); }).find("nesting deeper"), std::string::npos);
}

TEST(YamlToJson, VeryLongRadixIntegersStayAsWritten) {
  auto converted = yaml_to_json("0x" + std::string(1000, 'F'));
  // 16^1000 - 1 has 1205 decimal digits.
  EXPECT_EQ(converted.size(), 1205u);
  EXPECT_TRUE(converted.starts_with("1"));
  const std::string hex = "0x" + std::string(200000, 'f');
  EXPECT_EQ(yaml_to_json("a: " + hex), "{\"a\":\"" + hex + "\"}");
  const std::string octal = "0o" + std::string(1001, '7');
  EXPECT_EQ(yaml_to_json(octal), "\"" + octal + "\"");
}

TEST(YamlToJson, CoreSchemaScalars) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: null\nb: ~\nc:\nd: Null\ne: NULL\nf: nULL",
       R"({"a":null,"b":null,"c":null,"d":null,"e":null,"f":"nULL"})"},
      {"[true, True, TRUE, false, False, FALSE, yes, no, on, tRUE]",
       R"([true,true,true,false,false,false,"yes","no","on","tRUE"])"},
      {"[0, -12, +7, 007, 017, 0x1F, 0o17, 0xFFFFFFFFFFFFFFFFFF, 123456789012345678901, -0, 0b101, "
       "-0x1F, 0x, 1_000]",
       R"([0,-12,7,7,17,31,15,4722366482869645213695,123456789012345678901,0,"0b101","-0x1F","0x","1_000"])"},
      {"[1.5, -.5, +1.0e3, 5., 1e400, 2E-3, .inf, -.Inf, +.INF, .nan, .NaN, .NAN, -.nan, .Nan, "
       "1.2.3, 1e, .]",
       R"([1.5,-0.5,1.0e3,5.0,1e400,2e-3,null,null,null,null,null,null,"-.nan",".Nan","1.2.3","1e","."])"},
      {R"(["true", '1', "null", '', !!str 12, ! 13, "~", !!int 0x10, !custom 5, !custom "5"])",
       R"(["true","1","null","","12","13","~",16,5,"5"])"},
      {"\"tab\\there \\\"q\\\" \\u00e9 \\0 \\x41\"", "\"tab\\there \\\"q\\\" é \\u0000 A\""},
      {"a: |\n  line1\n  line2\nb: >\n  folded\n  text\nc: 'it''s'",
       R"({"a":"line1\nline2\n","b":"folded text\n","c":"it's"})"},
      {"", "null"},
      {"# only a comment\n", "null"},
      {"--- 42\n...\n", "42"},
      {"hello world", "\"hello world\""},
      {"{\"a\": 1, # comment\n \"b\": [1, 2]}", R"({"a":1,"b":[1,2]})"},
  };
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(yaml_to_json(yaml), json) << yaml;
  }
}

// YAML 1.2 no longer counts NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR as
// line breaks; text copied from web pages carries them.
TEST(YamlToJson, UnicodeSeparatorsAreOrdinaryCharacters) {
  const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9";
  EXPECT_EQ(yaml_to_json("a: x" + ls + "y\nb: |\n  p" + ps + "q\n  r\n# c" + nel + "d\nc: \"m" +
                         nel + "n\"\n"),
            "{\"a\":\"x" + ls + "y\",\"b\":\"p" + ps + "q\\nr\\n\",\"c\":\"m" + nel + "n\"}");
  // Private-use characters of the document itself are left alone.
  EXPECT_EQ(yaml_to_json("[\"\xEE\x80\x80\", \"\\ue001\", '\\UE002', " + ls + "]"),
            "[\"\xEE\x80\x80\",\"\xEE\x80\x81\",\"\\\\UE002\",\"" + ls + "\"]");
}

// The conversion holds for any characters a document contains, the stand-ins
// used while parsing included, written as they are or as escapes.
TEST(YamlToJson, UnicodeSeparatorsWhateverElseTheDocumentHolds) {
  const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9";
  std::string every;
  // Every character from U+E000 to U+FFFD but the byte order mark.
  for (unsigned code = 0xE000; code <= 0xFFFD; ++code) {
    if (code == 0xFEFF) continue;
    every += static_cast<char>(0xE0 | (code >> 12));
    every += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    every += static_cast<char>(0x80 | (code & 0x3F));
  }
  every += "\xDF\xBF";  // U+07FF
  EXPECT_EQ(yaml_to_json("a: " + every + ls + every + "\n"),
            "{\"a\":\"" + every + ls + every + "\"}");
  const std::string e000 = "\xEE\x80\x80", u7ff = "\xDF\xBF";
  EXPECT_EQ(yaml_to_json("- \"" + nel + "\\ue000" + e000 + ps + "\\u07FF\\\\u07ff" + u7ff + nel +
                         "\"\n- '" + e000 + nel + "\\ue000'\n- |\n  " + u7ff + ls + "\n- " + ps +
                         "\n- \"\\U0000E000" + ls + "\"\n"),
            "[\"" + nel + e000 + e000 + ps + u7ff + "\\\\u07ff" + u7ff + nel + "\",\"" + e000 +
                nel + "\\\\ue000\",\"" + u7ff + ls + "\\n\",\"" + ps + "\",\"" + e000 + ls + "\"]");
  // A key holding one is still a key, and the text around it keeps its place.
  EXPECT_EQ(yaml_to_json("\"k" + nel + "\": [x" + ls + "]\n"),
            "{\"k" + nel + "\":[\"x" + ls + "\"]}");
}

TEST(YamlToJson, MappingKeysBecomeStrings) {
  EXPECT_EQ(yaml_to_json("responses:\n"
                         "  200:\n    description: OK\n"
                         "  '404': {description: Not found}\n"
                         "  2XX: range\n  0x10: hex\n  true: t\n  ~: n\n  1.50: f\n"),
            R"({"responses":{"200":{"description":"OK"},"404":{"description":"Not found"},)"
            R"("2XX":"range","16":"hex","true":"t","null":"n","1.50":"f"}})");
}

TEST(YamlToJson, AnchorsAndAliasesAreExpanded) {
  EXPECT_EQ(yaml_to_json("base: &b {x: 1, y: [a, \"b\"]}\n"
                         "use: *b\n"
                         "k: &k key\n"
                         "*k : v\n"
                         "list: [&s 1, *s, &s two, *s]\n"
                         "quoted: {'<<': *b}\n"),
            R"({"base":{"x":1,"y":["a","b"]},"use":{"x":1,"y":["a","b"]},"k":"key","key":"v",)"
            R"("list":[1,1,"two","two"],"quoted":{"<<":{"x":1,"y":["a","b"]}}})");
}

TEST(YamlToJson, RejectsWhatHasNoJsonValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: 1\n---\nb: 2\n", "more than one document"},
      {"a: 1\nb: 2\na: 3\n", "duplicate mapping key \"a\" at line 3"},
      {"a: *nope\n", "unknown anchor `nope`"},
      {"a: &r [1, *r]\n", "unknown anchor `r`"},
      {"? [a, b]\n: 1\n", "is not a scalar"},
      {"a: [1, 2\n", "line"},
      {"a: !!int abc\n", "invalid value `abc` for tag !!int"},
      {"a: \"\xff\"\n", "invalid UTF-8, at line 1 column 5"},
      // libfyaml alone scans such a directive for ever.
      {"%YAML\xcd 1.2\n---\na: 1\n", "invalid UTF-8, at line 1 column 6"},
      {"a: 1\n%%%%\xcd%%\n", "invalid UTF-8, at line 2 column 5"},
      // An error right after a complex key's value once left libfyaml's
      // parser broken, and destroying it crashed.
      {"? $_&x!:\t: &_\t:: |False\n ", "cannot use tab for indentation"},
  };
  for (const auto& [yaml, message] : cases) {
    auto error = error_of([&] { yaml_to_json(yaml); });
    EXPECT_NE(error.find(message), std::string::npos) << yaml << " gave: " << error;
  }
  std::string many_keys;
  for (int i = 0; i < 40; ++i) many_keys.append("k").append(std::to_string(i)).append(": 1\n");
  EXPECT_NE(error_of([&] { yaml_to_json(many_keys + "k33: 2\n"); }).find("\"k33\""),
            std::string::npos);
}

// A `<<` key merges the keys of a mapping given by alias, as a list of
// aliases or inline; the mapping's own keys win, then earlier sources.
TEST(YamlToJson, MergeKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"b: &b {x: 1, y: 2}\nm:\n  <<: *b\n  y: 3\n", R"({"b":{"x":1,"y":2},"m":{"y":3,"x":1}})"},
      {"b: &b {x: 1, y: 2}\nm: {y: 3, <<: *b}\n", R"({"b":{"x":1,"y":2},"m":{"y":3,"x":1}})"},
      {"a: &a {x: 1, y: 1}\nb: &b {y: 2, z: 2}\nm: {<<: [*a, *b], z: 3}\n",
       R"({"a":{"x":1,"y":1},"b":{"y":2,"z":2},"m":{"z":3,"x":1,"y":1}})"},
      {"m: {<<: {x: 1, y: 1}, y: 2}\n", R"({"m":{"y":2,"x":1}})"},
      // Anchors inside an inline source outlive its text.
      {"m:\n  <<: [{x: &v [1]}, &w {x: 2, w: 3}]\nn: *v\no: *w\n",
       R"({"m":{"x":[1],"w":3},"n":[1],"o":{"x":2,"w":3}})"},
      // A merged mapping merges first; the merge is part of what an alias repeats.
      {"a: &a {<<: {p: 1}, q: 2}\nb: {<<: *a, q: 3}\nc: *a\n",
       R"({"a":{"q":2,"p":1},"b":{"q":3,"p":1},"c":{"q":2,"p":1}})"},
      // Quoted or tagged, `<<` is an ordinary key.
      {"m: {\"<<\": 1}\nn: {!!str << : 2}\n", R"({"m":{"<<":1},"n":{"<<":2}})"},
  };
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(yaml_to_json(yaml), json) << yaml;
  }
  const std::vector<std::string> refused = {
      "m: {<<: 1}\n",          "s: &s 1\nm: {<<: [*s]}\n",      "l: &l [1]\nm: {<<: *l}\n",
      "m: {<<: [[{x: 1}]]}\n", "m: {<<: {x: 1}, <<: {y: 1}}\n",
  };
  for (const auto& yaml : refused) {
    EXPECT_NE(error_of([&] { yaml_to_json(yaml); }), "<no error>") << yaml;
  }
}

// YAML 1.2 texts that YAML 1.1 readers refuse or misread.
TEST(YamlToJson, TabsAndAnchorNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: 1\n\t\nb: 2\n", R"({"a":1,"b":2})"},
      // A line of white space only is blank, tabs and all, after a nested block too.
      {"a:\n  b: 1\n\t\nc: 2\n", R"({"a":{"b":1},"c":2})"},
      {"a:\n  b: x\n \t \n\n  c: 2\n", R"({"a":{"b":"x","c":2}})"},
      {"a:\n  - 1\n\t\n  - 2\n", R"({"a":[1,2]})"},
      {"a:\n  b:\n    c: 1\n\t\n  d: 2\n", R"({"a":{"b":{"c":1},"d":2}})"},
      {"a: |\n  \tx\n  y\n", R"({"a":"\tx\ny\n"})"},
      {"key: &an:chor value\nother: *an:chor\n", R"({"key":"value","other":"value"})"},
  };
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(yaml_to_json(yaml), json) << yaml;
  }
}

// A block scalar over empty lines only ends at the next line as indented as
// its parent: that line is the parent's next entry, not the scalar's content.
TEST(YamlToJson, BlockScalarsOfEmptyLinesKeepTheEntriesAfterThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a:\n  example: |+\n\n  nullable: true\n  type: string\n",
       R"({"a":{"example":"\n","nullable":true,"type":"string"}})"},
      {"a:\n  description: >\n\n  type: string\n", R"({"a":{"description":"","type":"string"}})"},
      {"a:\n  b: |\n\n  c: 1\n", R"({"a":{"b":"","c":1}})"},
      {"a:\n  b: |-\n\n\n  c: 1\n", R"({"a":{"b":"","c":1}})"},
      {"a:\n  b: >-\n  c: 1\n", R"({"a":{"b":"","c":1}})"},
      {"a:\n  b: >+\n\n  c: 1\n", R"({"a":{"b":"\n","c":1}})"},
      {"a:\n  b: |\n\n  # comment\n  c: 1\n", R"({"a":{"b":"","c":1}})"},
      {"a:\n  - |+\n\n  - x\n", R"({"a":["\n","x"]})"},
      // Content indented past the parent is still the scalar's.
      {"a:\n |\n x\n", R"({"a":"x\n"})"},
  };
  for (const auto& [yaml, json] : cases) {
    EXPECT_EQ(yaml_to_json(yaml), json) << yaml;
  }
}

TEST(YamlToJson, ErrorsSayLineAndColumn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: [1, 2\n", "at line 2 column 1"},
      {"a: 1\nb: 2\na: 3\n", "duplicate mapping key \"a\" at line 3 column 1"},
      {"a: 1\nb: *x\n", "unknown anchor `x` at line 2 column"},
      {"a:\n  b: 1\n c: 2\n", "at line 3 column 2"},
      // A line holding a tab ends a plain scalar: it does not fold across it.
      {"a:\n  b: x\n\t\n   y\n", "at line 4 column"},
      // Control characters are refused, not read into text (libfyaml would).
      {"a: 1\nb: \u00e9x\x0C"
       "y\n",
       "control character U+000C is not allowed, at line 2 column 6"},
      {std::string("a: 1\0", 5), "control character U+0000 is not allowed, at line 1 column 5"},
      {"a: \xC2\x80\n", "control character U+0080 is not allowed, at line 1 column 4"},
  };
  for (const auto& [yaml, message] : cases) {
    auto error = error_of([&] { yaml_to_json(yaml); });
    EXPECT_NE(error.find(message), std::string::npos) << yaml << " gave: " << error;
  }
}

// The text is checked several bytes at a time: a refused byte is found at any
// place in a group, and no allowed byte is mistaken for one.
TEST(YamlToJson, ControlCharactersFoundWhereverTheyStand) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"\x01", "U+0001"}, {"\x1F", "U+001F"}, {"\x7F", "U+007F"}, {"\xC2\x9F", "U+009F"}};
  for (const auto& [bytes, code] : refused) {
    for (std::size_t offset = 0; offset < 17; ++offset) {
      auto yaml = "a: " + std::string(offset, 'x') + bytes + "xxxxxxxxxxxxxxxx\n";
      auto error = error_of([&] { yaml_to_json(yaml); });
      auto expected = "control character " + code + " is not allowed, at line 1 column " +
                      std::to_string(4 + offset);
      EXPECT_NE(error.find(expected), std::string::npos) << offset << " gave: " << error;
    }
  }
  // Every printable ASCII character (a space last, as a first one would
  // indent the block further), a tab, é and CR LF.
  std::string printable;
  for (char c = 0x21; c < 0x7F; ++c) printable += c;
  printable += ' ';
  auto allowed = "a: |\n  " + printable + "\t\xC3\xA9\r\n  " + printable + "\n";
  EXPECT_EQ(nlohmann::json::parse(yaml_to_json(allowed))["a"],
            printable + "\t\xC3\xA9\n" + printable + "\n");
}

// Anchored collections are named where their text already is; nested ones
// and their aliases must each come out whole.
TEST(YamlToJson, NestedAnchorsExpandWhole) {
  std::string yaml = "a: ";
  std::string inner = "[&s \"v\", *s]";
  for (int i = 0; i < 200; ++i) yaml += "&n" + std::to_string(i) + " [";
  yaml += inner + std::string(200, ']') + "\nb: [*n199, *n198, *n0]\n";
  auto json = nlohmann::json::parse(yaml_to_json(yaml));
  nlohmann::json expected = nlohmann::json::array({"v", "v"});
  nlohmann::json levels = expected;
  std::vector<nlohmann::json> by_level(200);
  for (int i = 199; i >= 0; --i) {
    levels = nlohmann::json::array({levels});
    by_level[static_cast<std::size_t>(i)] = levels;
  }
  EXPECT_EQ(json["a"], by_level[0]);
  EXPECT_EQ(json["b"], nlohmann::json::array({by_level[199], by_level[198], by_level[0]}));
}

TEST(YamlToJson, StopsRunawayAliasExpansion) {
  std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'k'; ++c) {
    yaml += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) yaml += std::string(i ? ", " : "") + "*" + char(c - 1);
    yaml += "]\n";
  }
  EXPECT_NE(error_of([&] { yaml_to_json(yaml); }).find("size limit"), std::string::npos);
}

}  // namespace
}  // namespace corvane_ai::documents
