/*
 * Checks read_document, which takes JSON or YAML text and returns compact JSON. The small cases
 * fix what each kind of text gives and what the errors say, at the top through error_of and in
 * full through chain_text. The large case builds a YAML text together with the value it must
 * yield, sends both forms of that value through the reader and checks the progress offsets
 * reported on the way.
 */
#include "documents/openapi.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "error.hpp"
#include "support/errors.hpp"

namespace corvane_ai::documents::openapi {
namespace {

using test::chain_text;
using test::error_of;

TEST(ReadDocument, JsonFirstThenYamlElseError) {
  // Duplicate keys are the document's own business; only the JSON reader keeps them.
  EXPECT_EQ(read_document("{\"a\": 1, \"a\": 2}", "api.yaml", "test"), R"({"a":1,"a":2})");
  // With two dots 3.0.0 is no YAML number, so it comes out as a string without being quoted in the
  // source.
  EXPECT_EQ(read_document("openapi: 3.0.0\ninfo: {title: T}\n", "api.yaml", "test"),
            R"({"openapi":"3.0.0","info":{"title":"T"}})");
  // A byte order mark does not turn JSON into YAML (which would refuse the
  // escaped surrogate pair).
  EXPECT_EQ(read_document("\xEF\xBB\xBF{\"a\": \"\\ud83d\\ude00\"}", "api.yaml", "test"),
            "{\"a\":\"😀\"}");
  EXPECT_EQ(error_of([] { read_document("a: [1, 2\n", "api.yaml", "test"); }),
            "Unable to parse OpenAPI document.");
  EXPECT_EQ(error_of([] { read_document("a: 1\n---\nb: 2\n", "api.yaml", "test"); }),
            "Unable to parse OpenAPI document.");
}

// The error names the document and where each reader stopped; the JSON
// reader only when the text starts like JSON.
TEST(ReadDocument, ErrorsSayWhereAndWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"openapi: 3.0.0\ninfo:\n  title: [T\n",
       "Unable to parse OpenAPI document.\n"
       "api.yaml is not YAML: flow sequence without a closing bracket at line 4 column 1\n"},
      {"a: 1\nb: 2\na: 3\n",
       "Unable to parse OpenAPI document.\n"
       "api.yaml is not YAML: duplicate mapping key \"a\" at line 3 column 1\n"},
      {"\n  [-]",
       "Unable to parse OpenAPI document.\n"
       "api.yaml is not JSON: expected a digit, found ']' at line 2 column 5\n"
       "api.yaml is not YAML: plain scalar cannot start with '-' followed by ,[]{} (in flow "
       "context) at line 2 column 4\n"},
  };
  for (const auto& [text, chain] : cases) {
    EXPECT_EQ(chain_text([&] { read_document(text, "api.yaml", "test"); }), chain) << text;
  }
  // Neither JSON nor YAML.
  for (std::string text : {"[-]", "{\"a\":\"b\"}#", "{\"a\": [1}"}) {
    // In the second text JSON allows nothing after the closing brace, and YAML starts a comment
    // only where white space comes before the #.
    EXPECT_EQ(error_of([&] { read_document(text, "api.yaml", "test"); }),
              "Unable to parse OpenAPI document.")
        << text;
  }
}

TEST(ReadDocument, RefusesUtf16AndUtf32) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, where a plain literal converted to a string would end at the
  // first one. Some texts carry a byte order mark, and the others show their encoding only by
  // where the NULs fall.
  for (const auto& text : {"\xFF\xFE{\0}\0"s, "\xFE\xFF\0{\0}"s, "{\0\0\0}\0\0\0"s,
                           "\0\0\0{\0\0\0}"s, "\0a\0:\0 \0b"s, "\0\0\xFE\xFF\0\0\0{"s}) {
    EXPECT_EQ(error_of([&] { read_document(text, "api.yaml", "test"); }),
              "stream did not contain valid UTF-8");
  }
}

// A document shaped like a real API description, as YAML text and as the
// value a reader must produce.
std::pair<std::string, nlohmann::json> large_document(int paths) {
  nlohmann::json expected = {{"openapi", "3.0.3"},
                             {"info", {{"title", "Large API"}, {"version", "1.0.0"}}}};
  std::string yaml =
      "openapi: 3.0.3\ninfo:\n  title: Large API\n  version: 1.0.0\n"
      "components:\n  schemas:\n    Error: &error\n      type: object\n"
      "      properties:\n        code: {type: integer, format: int32}\n"
      "        message: {type: string}\n"
      "paths:\n";
  // The YAML defines this schema once under an anchor and refers to it by alias. JSON has no such
  // references, so expected holds a full copy for each path.
  nlohmann::json error = {
      {"type", "object"},
      {"properties",
       {{"code", {{"type", "integer"}, {"format", "int32"}}}, {"message", {{"type", "string"}}}}}};
  expected["components"]["schemas"]["Error"] = error;
  for (int i = 0; i < paths; ++i) {
    auto path = "/resources" + std::to_string(i) + "/{id}";
    // The # inside the quoted summary must not start a comment, the bare 200 must become a string
    // key, and the block after | keeps its line breaks, including one at the end.
    yaml += "  " + path + ":\n    get:\n      operationId: get" + std::to_string(i) + "\n" +
            "      summary: \"Fetch item #" + std::to_string(i) + " — ünïcode\"\n" +
            "      parameters:\n        - name: id\n          in: path\n          required: true\n"
            "          schema: {type: integer, minimum: 1, maximum: " +
            std::to_string(i * 1000) +
            "}\n      responses:\n        200:\n          description: |\n"
            "            OK\n            line two\n        default:\n          description: Error\n"
            "          content:\n            application/json:\n              schema: *error\n";
    expected["paths"][path]["get"] = {
        {"operationId", "get" + std::to_string(i)},
        {"summary", "Fetch item #" + std::to_string(i) + " — ünïcode"},
        {"parameters",
         {{{"name", "id"},
           {"in", "path"},
           {"required", true},
           {"schema", {{"type", "integer"}, {"minimum", 1}, {"maximum", i * 1000}}}}}},
        {"responses",
         {{"200", {{"description", "OK\nline two\n"}}},
          {"default",
           {{"description", "Error"}, {"content", {{"application/json", {{"schema", error}}}}}}}}}};
  }
  return {yaml, expected};
}

// Each reader says now and then how far it has got, so that the pages it
// has passed can go: forwards only, and within the text.
TEST(ReadDocument, LargeDocumentsConvertFaithfullyTellingHowFarTheyGot) {
  auto [yaml, expected] = large_document(6000);
  // A short text might be read without a single progress report, and the checks below need at
  // least one.
  ASSERT_GT(yaml.size(), 2000000u);
  auto pretty = expected.dump(2);
  // An empty second string marks the YAML round. There only values are compared, because the
  // reader keeps the document's key order while expected sorts its keys. In the JSON round both
  // texts are dumps of the same value, so they can be compared byte for byte.
  for (const auto& [text, compact] :
       {std::pair{yaml, std::string()}, std::pair{pretty, expected.dump()}}) {
    std::vector<std::size_t> offsets;
    auto converted = read_document(text, "api.yaml", "test",
                                   [&](std::size_t offset) { offsets.push_back(offset); });
    if (compact.empty()) {
      EXPECT_EQ(nlohmann::json::parse(converted), expected);
    } else {
      EXPECT_EQ(converted, compact);
    }
    // This has to stop the test on failure, since back() below needs a non-empty vector.
    ASSERT_FALSE(offsets.empty());
    // Equal neighbours pass as sorted, so an offset may be repeated, and the end of the text is
    // itself a valid offset.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_LE(offsets.back(), text.size());
  }
}

}  // namespace
}  // namespace corvane_ai::documents::openapi
