/*
 * Checks minify_json by exact output for valid text and by the reported error for invalid text.
 * The accepted cases show what stays as written, such as numbers, key order and repeated keys, and
 * what is rewritten, namely white space and string escapes. The others cover strict syntax,
 * surrogates and the nesting limit.
 */
#include "documents/json_minify.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.hpp"

namespace corvane_ai::documents {
namespace {

using test::error_of;

TEST(MinifyJson, KeepsNumbersKeysAndOrderAsWritten) {
  // A trip through a double would lose the zero of 1.50 and the low digits of the 21-digit
  // integer.
  EXPECT_EQ(
      minify_json(" {\n \"z\" : [ 1.50 , 1e2, -0, 123456789012345678901, 1E-7 ],\r\n"
                  "\t\"a\": \"\\u00e9\\n\\\"\\/\", \"a\": {}, \"n\": null, \"t\": true } \n"),
      R"({"z":[1.50,1e2,-0,123456789012345678901,1E-7],"a":"é\n\"/","a":{},"n":null,"t":true})");
  EXPECT_EQ(minify_json("\"top\""), "\"top\"");
  // Escapes are written the same way whichever reader produced the text.
  EXPECT_EQ(minify_json(R"({"\u001F":"\u001f\b\u00E9"})"), R"({"\u001f":"\u001f\bé"})");
  EXPECT_EQ(minify_json("[]"), "[]");
}

TEST(MinifyJson, RejectsInvalidJson) {
  for (const auto* text : {"{\"a\":1,,}", "{\"a\":1} x", "", "{'a':1}", "[1,]", "01", "[\"\x01\"]",
                           "[\"\xff\"]", "# comment\n{}"}) {
    EXPECT_NE(error_of([&] { minify_json(text); }), "<no error>") << text;
  }
  // The explicit length is needed: without it the string would end at the NUL and be a valid {}.
  EXPECT_NE(error_of([] { minify_json(std::string("{}\0{}", 5)); }).find("NUL"), std::string::npos);
  EXPECT_NE(error_of([] { minify_json("{\n  \"a\": tru\n}"); }).find("line 2"), std::string::npos);
}

TEST(MinifyJson, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // A high surrogate counts only if a low one follows at once. In the fifth case the first escape
  // is therefore replaced, while the next two form one four-byte character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(["\udc00"])", "[\"" + replacement + "\"]"},
      {R"(["\ud800"])", "[\"" + replacement + "\"]"},
      {R"(["\ud800x"])", "[\"" + replacement + "x\"]"},
      {R"(["\ud800\u0041"])", "[\"" + replacement + "A\"]"},
      {R"(["\ud800\ud83d\ude00"])", "[\"" + replacement + "\xF0\x9F\x98\x80\"]"},
      {R"(["\ude00\ud83d"])", "[\"" + replacement + replacement + "\"]"},
      {R"({"\udfff":1})", "{\"" + replacement + "\":1}"},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(minify_json(json), expected) << json;
  }
}

TEST(MinifyJson, NumbersOfAnySizePassThrough) {
  // 400 digits exceed the range of a double, so a number converted on the way could not come back
  // as written.
  const std::string huge(400, '9');
  const std::string text =
      "[1e400,-1E-400,0.5e+999999999999," + huge + ",-" + huge + "." + huge + "]";
  EXPECT_EQ(minify_json(text), text);
  for (const auto* bad : {"[1e]", "[-]", "[1.]", "[.5]", "[+1]", "[1e+]", "[00]"}) {
    EXPECT_NE(error_of([&] { minify_json(bad); }), "<no error>") << bad;
  }
}

TEST(MinifyJson, NestingDepthIsCapped) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(minify_json(nested(1000)), nested(1000));
  EXPECT_NE(error_of([&] { minify_json(nested(1001)); }).find("nesting deeper than 1000 levels"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane_ai::documents
