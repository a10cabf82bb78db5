/*
 * Tests a diff writer with its matching applier, and a generator of contract tests with
 * recommendations for improving them. The diff pair is checked first, by round trip and against
 * fixed text. It then serves the recommendation test, which generates a test, applies the proposed
 * diffs in turn and asks for recommendations again on the result. The last test looks for typical
 * fragments in the source generated for several languages.
 */
#include "standin/canned.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane_ai::standin {
namespace {

std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(StandInDiff, ADiffAppliedToItsOwnSourceGivesTheTarget) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  auto base = numbered(1, 20);
  const std::vector<Case> cases = {
      {"insert first", base, "new\n" + base},
      {"insert last", base, base + "new\n"},
      {"delete first", base, numbered(2, 20)},
      {"delete last", base, numbered(1, 19)},
      {"replace middle", base, numbered(1, 9) + "ten\n" + numbered(11, 20)},
      {"two hunks", base, "zero\n" + numbered(1, 17) + "eighteen\n" + numbered(19, 20)},
      {"changes close together", base,
       numbered(1, 4) + "x\n" + numbered(6, 8) + "y\n" + numbered(10, 20)},
      {"from empty", "", "a\nb\n"},
      {"to empty", "a\nb\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto diff = unified_diff("t.ts", c.before, c.after);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // check.
    EXPECT_EQ(diff.rfind("--- a/t.ts\n+++ b/t.ts\n@@ -", 0), 0u) << diff;
    EXPECT_EQ(apply_diff(c.before, diff), c.after) << diff;
  }
}

TEST(StandInDiff, HunksAreWrittenWithTheirLineNumbersAndContext) {
  EXPECT_EQ(unified_diff("/abs/t.ts", numbered(1, 8), numbered(1, 4) + "x\n" + numbered(5, 8)),
            "--- a/abs/t.ts\n+++ b/abs/t.ts\n"
            "@@ -2,6 +2,7 @@\n line 2\n line 3\n line 4\n+x\n line 5\n line 6\n line 7\n");
  EXPECT_EQ(unified_diff("t", "a\n", "b\n"), "--- a/t\n+++ b/t\n@@ -1,1 +1,1 @@\n-a\n+b\n");
}

TEST(StandInDiff, HunksFollowLinesThatMovedAndRefuseLinesThatChanged) {
  auto diff = unified_diff("t", numbered(1, 10), numbered(1, 5) + "x\n" + numbered(6, 10));
  // Two lines added above: the hunk is found two lines further down.
  EXPECT_EQ(apply_diff("a\nb\n" + numbered(1, 10), diff),
            "a\nb\n" + numbered(1, 5) + "x\n" + numbered(6, 10));
  EXPECT_EQ(apply_diff(numbered(1, 4) + "changed\n" + numbered(6, 10), diff), std::nullopt);
}

TEST(StandInRecommendations, EachProposesADiffThatAppliesToTheTest) {
  Interaction pets;
  pets.path = "/api/v1/pets/42";
  for (const char* language : {"typescript", "java"}) {
    SCOPED_TRACE(language);
    auto test = pact_test(language, pets).value();
    auto recommendations = standin::recommendations("t", language, test);
    ASSERT_FALSE(recommendations.empty());
    // Diffs build on one another: each must still apply after the earlier ones have changed the
    // text.
    auto patched = test;
    for (const auto& recommendation : recommendations) {
      if (recommendation["diff"].is_null()) continue;
      auto next = apply_diff(patched, recommendation["diff"].get<std::string>());
      ASSERT_TRUE(next.has_value()) << recommendation.dump();
      patched = *next;
    }
    EXPECT_NE(patched.find(".given("), std::string::npos) << patched;
    // Once applied, nothing with a diff is recommended again.
    for (const auto& recommendation : standin::recommendations("t", language, patched)) {
      EXPECT_TRUE(recommendation["diff"].is_null()) << recommendation.dump();
    }
  }
  EXPECT_EQ(pact_test("cobol", pets), std::nullopt);
}

// The languages the help lists for -l, spelt as it spells them: each test
// uses its language's Pact library and sends the interaction's request.
TEST(StandInTests, WritesATestInEachLanguageTheHelpLists) {
  Interaction post;
  post.method = "POST";
  post.path = "/api/v1/pets";
  post.request_body = R"({"name":"Rex"})";
  post.status = 201;
  // Keys come out sorted, so owner precedes tags in the fragments below, and null must become
  // NSNull() in Swift but stay null in PHP.
  post.response_body = R"({"id":7,"name":"Rex","tags":["a"],"owner":null})";
  struct Case {
    std::string language;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"Java",
       {"class PetsApiPactTest {", ".method(\"POST\")",
        ".body(\"{\\\"name\\\":\\\"Rex\\\"}\", "
        "\"application/json\")",
        ".status(201)"}},
      {"TypeScript",
       {"import { PactV3 } from '@pact-foundation/pact';", "method: 'POST',",
        "body: {\"name\":\"Rex\"},", "status: 201,"}},
      {"Golang",
       {"package pets", "func TestPostPets(t *testing.T) {", "\t\"strings\"\n",
        "WithRequest(\"POST\", \"/api/v1/pets\", func(b *consumer.V4RequestBuilder) {",
        "WillRespondWith(201,", "strings.NewReader(\"{\\\"name\\\":\\\"Rex\\\"}\")"}},
      {"Dotnet",
       {"using PactNet;", "public async Task PostPets()",
        ".WithRequest(new HttpMethod(\"POST\"), \"/api/v1/pets\")",
        ".WithStatus((HttpStatusCode)201)", "request.Content = new StringContent("}},
      {"Kotlin",
       {"class PetsApiPactTest {", "fun postPets(builder: PactDslWithProvider): V4Pact =",
        ".method(\"POST\")", ".status(201)", "HttpRequest.BodyPublishers.ofString("}},
      {"Swift",
       {"import PactSwift", "func testPostPets() {", "method: .POST,", "body: [\"name\": \"Rex\"]",
        R"(body: ["id": 7, "name": "Rex", "owner": NSNull(), "tags": ["a"]])", "status: 201,"}},
      {"PHP",
       {"<?php", "public function testPostPets(): void", "->setMethod('POST')",
        "->setBody(['name' => 'Rex'])",
        R"(->setBody(['id' => 7, 'name' => 'Rex', 'owner' => null, 'tags' => ['a']]))",
        "->setStatus(201)", "'body' => '{\"name\":\"Rex\"}',"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    auto test = pact_test(c.language, post);
    ASSERT_TRUE(test.has_value());
    // Fragments are searched for one by one, so their order in the source is not checked.
    for (const auto& part : c.parts)
      EXPECT_NE(test->find(part), std::string::npos) << part << "\n" << *test;
  }
}

}  // namespace
}  // namespace corvane_ai::standin
