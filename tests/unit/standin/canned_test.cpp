/*
 * Checks the Pact tests written from a sample interaction and the recommendations made for them.
 * An Interaction goes into pact_test, which gives the test's source text, or nothing for an
 * unknown language. That text goes into recommendations, whose diffs are applied to it and the
 * result is examined again. The other tests look for expected pieces of source in each language
 * and for template tags left behind.
 */
#include "standin/canned.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/diff.hpp"

namespace corvane_ai::standin {
namespace {

TEST(StandInRecommendations, EachProposesADiffThatAppliesToTheTest) {
  Interaction pets;
  pets.path = "/api/v1/pets/42";
  for (const char* language : {"typescript", "java"}) {
    SCOPED_TRACE(language);
    auto test = pact_test(language, pets).value();
    auto recommendations = standin::recommendations("t", language, test);
    ASSERT_FALSE(recommendations.empty());
    auto patched = test;
    for (const auto& recommendation : recommendations) {
      if (recommendation["diff"].is_null()) continue;
      // Each diff is applied to the result of the one before, so the diffs of one list have to fit
      // together in their order. Recommendations without a diff are advice and change nothing. An
      // empty result means that the diff did not fit, and the assertion stops before it is used.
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
  // The body mixes a number, a string, a list and a null, since languages write these differently:
  // null becomes NSNull() in Swift. The expected Swift and PHP texts have the keys in alphabetical
  // order, owner before tags, not in the order given here.
  post.response_body = R"({"id":7,"name":"Rex","tags":["a"],"owner":null})";
  struct Case {
    std::string language;
    std::vector<std::string> parts;
  };
  // The names are capitalised here, while the recommendations test passes "typescript" and "java":
  // both spellings have to work.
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
    for (const auto& part : c.parts)
      EXPECT_NE(test->find(part), std::string::npos) << part << "\n" << *test;
  }
}

// Every template, with a request body and without: the endpoint is named,
// no tag is left, and a body that looks like a tag is written as it is.
TEST(StandInTests, EachLanguageFillsItsTemplateWholly) {
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const auto& language : supported_languages()) {
    for (std::string body : {"", R"({"name":"{{status}}"})"}) {
      SCOPED_TRACE(language + " " + body);
      Interaction put;
      put.method = "PUT";
      put.path = "/api/v1/pets/42";
      put.request_body = body;
      auto test = pact_test(language, put).value();
      EXPECT_NE(test.find("PUT"), std::string::npos) << test;
      EXPECT_NE(test.find("/api/v1/pets/42"), std::string::npos) << test;
      // A leftover tag would add a "{{" that belongs to no "{{status}}", and the counts would
      // differ. The next check covers the opposite fault: if tags were also filled inside an
      // inserted body, its "{{status}}" would be gone and the count would be zero. Without a body
      // both counts are zero.
      EXPECT_EQ(count(test, "{{"), count(test, "{{status}}")) << test;
      EXPECT_EQ(count(test, "{{status}}") > 0, !body.empty()) << test;
    }
  }
}

}  // namespace
}  // namespace corvane_ai::standin
