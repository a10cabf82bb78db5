/*
 * Pins the exact JSON that request models turn into, the values and errors that come from parsing
 * replies, and the JSON, TOML and plain text rendered from parsed values. Writing tests compare
 * whole strings, so key order and nulls are part of the check. Many reading tests take a valid
 * reply, swap one fragment and look for a phrase in the thrown error through a shared helper. The
 * entitlements reply feeds both parsing and rendering tests, so editing it affects both.
 */
#include "service/models.hpp"

#include <gtest/gtest.h>

#include "commands/status/output.hpp"
#include "documents/endpoint.hpp"
#include "error.hpp"

namespace corvane_ai::service::models {
namespace {

using namespace std::chrono;

// Builds a file that has a name; tests that need a nameless one construct FileInput directly,
// because its first member is optional.
FileInput file(std::string name, std::string body, std::optional<std::string> language) {
  return {std::move(name), std::move(body), std::move(language)};
}

// Expects `body` to throw an Error whose chain mentions `needle`.
template <typename Body>
void expect_error(Body body, const std::string& needle) {
  // Only Error is caught here. Another exception type leaves the helper and fails the calling
  // test, so an error of the wrong kind cannot pass.
  try {
    body();
    // Reached only when the body returns normally. ADD_FAILURE records the failure without
    // stopping, so a caller's loop still runs its remaining cases.
    ADD_FAILURE() << "expected an error mentioning " << needle;
  } catch (const Error& error) {
    // The links are joined so that the needle may sit in an outer context message or in the
    // underlying cause; the joined text is also printed on a mismatch.
    std::string all;
    for (const auto& link : error.chain()) all += link + "\n";
    EXPECT_NE(all.find(needle), std::string::npos) << all;
  }
}

// Members left unset are written as null rather than dropped, so the object has the same six keys
// whatever the input holds.
TEST(WriteJson, GenerationInputWithOnlyLanguageAndCodeWritesNulls) {
  GenerationInput input{.language = "typescript",
                        .code = std::vector{file("a.ts", "x", "typescript")}};
  EXPECT_EQ(write_json(input),
            R"({"language":"typescript","requestResponse":null,)"
            R"("code":[{"filename":"a.ts","body":"x","language":"typescript"}],)"
            R"("openapi":null,"testTemplate":null,"additionalInstructions":null})");
}

// The OpenAPI document is held as JSON text and goes into the output unchanged: 1.50 keeps its
// trailing zero, which parsing and rewriting the number could lose. An empty code vector gives [],
// distinct from the null of an unset one.
TEST(WriteJson, GenerationInputWithEveryMemberKeepsOrderAndSplicesDocument) {
  GenerationInput input{
      .language = "java",
      .request_response = RequestResponseInput{file("req.txt", "GET /", std::nullopt),
                                               file("res.txt", "200", std::nullopt)},
      .code = std::vector<FileInput>{},
      .openapi = OpenApiInput{R"({"openapi":"3.0.0","n":1.50})",
                              {"/pets/*", std::vector<std::string>{"GET"},
                               std::vector<std::string>{"2xx"}, "list*"}},
      .test_template = FileInput{std::nullopt, "tpl", std::nullopt},
      .additional_instructions = "be brief",
  };
  // Key styles are mixed on purpose of the format: the outer keys are camelCase, while the matcher
  // inside openapi uses status_codes and operation_id.
  EXPECT_EQ(write_json(input),
            R"({"language":"java",)"
            R"("requestResponse":{"request":{"filename":"req.txt","body":"GET /","language":null},)"
            R"("response":{"filename":"res.txt","body":"200","language":null}},)"
            R"("code":[],)"
            R"("openapi":{"document":{"openapi":"3.0.0","n":1.50},)"
            R"("matcher":{"path":"/pets/*","methods":["GET"],"status_codes":["2xx"],)"
            R"("operation_id":"list*"}},)"
            R"("testTemplate":{"filename":null,"body":"tpl","language":null},)"
            R"("additionalInstructions":"be brief"})");
}

// The request written in the document's buffer is the one written by copy,
// whatever text around the document looks like its key.
TEST(WriteJson, GenerationInputTakenWritesTheSameText) {
  // The exact text that precedes the document in the output, reused below as ordinary content so
  // that a plain search for it could stop at the wrong place.
  constexpr const char* k_key_text = R"("openapi":{"document":)";
  auto matcher = EndpointMatcher{.path = k_key_text};
  // The second input carries the key text in a file body written before the document, in the
  // matcher and instructions written after it, and at the start of the document itself. The first
  // has no document at all.
  const GenerationInput inputs[] = {
      {.language = "go"},
      {.code = std::vector{file("a.ts", k_key_text, std::nullopt)},
       .openapi = OpenApiInput{R"({"openapi":{"document":1}})", matcher},
       .additional_instructions = k_key_text},
      {.openapi = OpenApiInput{"", matcher}},
  };
  for (const auto& input : inputs) {
    // The rvalue call may consume its argument, so it gets a copy and the original remains intact
    // for the const call it is compared with.
    auto copy = input;
    EXPECT_EQ(write_json(std::move(copy)), write_json(input));
  }
}

// Quotes, backslashes and control characters below 0x20 are escaped, while 0x7f and multi-byte
// characters pass through as they are.
TEST(WriteJson, TextIsEscapedAndNonAsciiStaysUtf8) {
  // The input holds a backslash followed by the letter n, then a real newline. They must come out
  // differently: the first as two backslashes and n, the second as one backslash and n.
  GenerationInput input{.additional_instructions = "q\"b\\n\n\t\x01\x1f é ✓ \x7f"};
  EXPECT_EQ(write_json(input),
            "{\"language\":null,\"requestResponse\":null,\"code\":null,\"openapi\":null,"
            "\"testTemplate\":null,\"additionalInstructions\":"
            "\"q\\\"b\\\\n\\n\\t\\u0001\\u001f é ✓ \x7f\"}");
}

// The same refine value is written twice, first with only the tests set and then with more members
// filled in, so the nulls of the first text turn into values at the same positions.
TEST(WriteJson, RefineAndPatchInputs) {
  RefineInput refine{.pact_tests = file("t.ts", "test", "typescript")};
  EXPECT_EQ(write_json(refine),
            R"({"pactTests":{"filename":"t.ts","body":"test","language":"typescript"},)"
            R"("code":null,"userInstructions":null,"errorMessages":null,"openapi":null})");
  refine.code = std::vector{file("c.go", "package c", "golang")};
  refine.user_instructions = "u";
  refine.error_messages = std::vector<std::string>{"e1", "e2"};
  EXPECT_EQ(write_json(refine),
            R"({"pactTests":{"filename":"t.ts","body":"test","language":"typescript"},)"
            R"("code":[{"filename":"c.go","body":"package c","language":"golang"}],)"
            R"("userInstructions":"u","errorMessages":["e1","e2"],"openapi":null})");

  // Recommendations are wrapped twice, an object whose single key holds the list, and that is why
  // the key appears two times in the expected text. The second entry is empty and still writes
  // both of its keys as null.
  PatchPactsInput patch{file("t.ts", "test", std::nullopt),
                        {{{"use X", "@@ -1 +1 @@"}, {std::nullopt, std::nullopt}}}};
  EXPECT_EQ(write_json(patch), R"({"pactTests":{"filename":"t.ts","body":"test","language":null},)"
                               R"("recommendations":{"recommendations":[{"recommendation":"use X",)"
                               R"("diff":"@@ -1 +1 @@"},{"recommendation":null,"diff":null}]}})");
}

// A name that is not valid UTF-8 cannot be represented in JSON, so writing throws instead of
// replacing or dropping the byte.
TEST(WriteJson, InvalidUtf8FileNameFailsBeforeWriting) {
  RefineInput input{.pact_tests = file("bad\xff.ts", "x", std::nullopt)};
  expect_error([&] { write_json(input); }, "path contains invalid UTF-8 characters");
}

// A complete valid reply that later tests edit by searching for fragments, so a change to its
// wording or spacing must be matched in their search strings. The extra member is one the model
// does not read.
constexpr const char* k_status =
    R"({"status":"accepted","sessionId":"s-1","submittedAt":"2025-05-01T09:30:00Z",)"
    R"("statusUrl":"https://h.example/api/ai/status/1","resultUrl":"https://h.example/r/1",)"
    R"("extra":{"ignored":[1,2]}})";

TEST(ReadJson, StatusResponse) {
  auto status = read_json<StatusResponse>(k_status);
  EXPECT_EQ(status.status, JobStatus::Accepted);
  EXPECT_EQ(status.session_id, "s-1");
  EXPECT_EQ(status.submitted_at, sys_days(2025y / May / 1) + 9h + 30min);
  EXPECT_EQ(status.status_url, "https://h.example/api/ai/status/1");
  EXPECT_EQ(status.result_url, "https://h.example/r/1");
}

// The parsed time is a UTC instant: the offset is subtracted from the local time and fractions are
// kept down to the nanosecond.
TEST(ReadJson, TimestampsWithOffsetsAndFractionsAreKeptInUtc) {
  auto with_stamp = [](const std::string& stamp) {
    std::string text = k_status;
    // 20 is the length of the stamp being replaced; the quotes around it stay, so the stamp is
    // passed without any.
    text.replace(text.find("2025-05-01T09:30:00Z"), 20, stamp);
    return read_json<StatusResponse>(text).submitted_at;
  };
  auto base = sys_days(2025y / May / 1) + 9h + 30min;
  // 11:30 at +02:00 is 09:30 UTC.
  EXPECT_EQ(with_stamp("2025-05-01T11:30:00+02:00"), base);
  // RFC 3339 lets T and Z be lower case, and all nine fraction digits must survive.
  EXPECT_EQ(with_stamp("2025-05-01t09:30:00.123456789z"), base + 123456789ns);
  // A negative offset is added back: 04:00:00.5 plus 5 h 30 min is 09:30:00.5 UTC.
  EXPECT_EQ(with_stamp("2025-05-01T04:00:00.5-05:30"), base + 500ms);
  // 2024 is a leap year, so 29 February is accepted, while 30 February below is refused.
  EXPECT_EQ(with_stamp("2024-02-29T00:00:00Z"), sys_days(2024y / February / 29));
  // In order: no offset, no time, a day that does not exist, hour 24, a one-digit month, an offset
  // without its colon, a point without digits, and plain words.
  for (const auto* bad :
       {"2025-05-01T09:30:00", "2025-05-01", "2025-02-30T00:00:00Z", "2025-05-01T24:00:00Z",
        "2025-5-01T09:30:00Z", "2025-05-01T09:30:00+0200", "2025-05-01T09:30:00.Z", "yesterday"}) {
    expect_error([&] { with_stamp(bad); }, std::string("`") + bad + "` is not an RFC 3339");
  }
}

TEST(ReadJson, RejectsEachFaultNamingKeyOrValue) {
  // One edit to the valid reply: the first occurrence of `from` becomes `to`, and the resulting
  // error must contain `message`.
  struct Case {
    std::string from;
    std::string to;
    std::string message;
  };
  // Each case breaks one thing, so the expected phrase can come only from that edit. An empty `to`
  // deletes the member, comma included, which keeps the text valid JSON and leads to the
  // missing-field error rather than a syntax error.
  const std::vector<Case> cases = {
      {R"("status":"accepted")", R"("status":"running")",
       "unknown variant `running` for `status`, expected one of `completed`, `accepted`, "
       "`invalid`"},
      {R"("sessionId":"s-1",)", "", "missing field `sessionId`"},
      {R"("sessionId":"s-1")", R"("sessionId":"s-1","sessionId":"s-2")",
       "duplicate field `sessionId`"},
      {R"("sessionId":"s-1")", R"("sessionId":7)",
       "invalid type for `sessionId`: expected a string, found a number"},
      {R"("https://h.example/api/ai/status/1")", R"("/api/ai/status/1")",
       "relative URL without a base"},
      {R"("https://h.example/r/1")", R"("https://")", "invalid URL for `resultUrl`"},
      {R"("https://h.example/r/1")", R"("file:///etc/passwd")", "unsupported URL scheme `file`"},
      {R"("2025-05-01T09:30:00Z")", R"("2025-05-01 09:30")", "`submittedAt`"},
  };
  for (const auto& c : cases) {
    std::string text = k_status;
    // A fragment that is not in the reply makes find return npos, and replace then throws
    // std::out_of_range, so an outdated case cannot pass unnoticed.
    text.replace(text.find(c.from), c.from.size(), c.to);
    expect_error([&] { read_json<StatusResponse>(text); }, c.message);
  }
  // Duplicates of members that are not read stay harmless.
  EXPECT_NO_THROW(read_json<StatusResponse>(std::string(k_status).insert(1, R"("x":1,"x":2,)")));
  // Well-formed JSON of the wrong kind gets a type error, whereas text that is not JSON gets a
  // syntax error.
  expect_error([] { read_json<StatusResponse>("[]"); }, "expected an object, found an array");
  expect_error([] { read_json<StatusResponse>("<html>"); }, "syntax error");
}

TEST(ReadJson, HostileReplies) {
  // Deep nesting is refused before the value is ever copied or written out.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  expect_error([&] { read_json<ErrorResponse>(R"({"detail":)" + deep + "}"); },
               "nested deeper than 512 levels");
  // The 511 arrays plus the object around them make 512 levels, the deepest nesting that is still
  // accepted.
  std::string limit = std::string(511, '[') + std::string(511, ']');
  EXPECT_NO_THROW(read_json<ErrorResponse>(R"({"detail":)" + limit + "}"));

  // A shadowed member's object must not make a later object look duplicated.
  auto output = read_json<RefineOutput>(
      R"({"junk":{"diff":1,"diff":2},"junk":0,"recommendations":[{"recommendation":"r","diff":"d"}]})");
  // Here `junk` appears twice and its first value repeats `diff`. Neither is a member that is
  // read, so the later `diff` must still arrive as an ordinary single value.
  EXPECT_EQ(output.recommendations.at(0).diff, "d");

  // A URL is never cut short at a NUL character.
  std::string text = k_status;
  // In the raw string the escape stays as six characters, so the text remains valid JSON and the
  // NUL appears only once the parser decodes it.
  text.replace(text.find("/r/1"), 4, R"(/r/1\u0000.evil.example)");
  expect_error([&] { read_json<StatusResponse>(text); }, "NUL character");
}

// An absent id and a null id both read as nullopt, while a missing language is an error. Key order
// in the reply does not matter.
TEST(ReadJson, GenerationOutputIdIsOptionalLanguageIsNot) {
  EXPECT_EQ(read_json<GenerationOutput>(R"({"code":"c","language":"java"})"),
            (GenerationOutput{"c", std::nullopt, "java"}));
  EXPECT_EQ(read_json<GenerationOutput>(R"({"id":null,"language":"go","code":"é"})"),
            (GenerationOutput{"é", std::nullopt, "go"}));
  EXPECT_EQ(read_json<GenerationOutput>(R"({"id":"7","language":"go","code":""})").id, "7");
  expect_error([] { read_json<GenerationOutput>(R"({"code":"c"})"); }, "missing field `language`");
}

TEST(ReadJson, RefineAndPatchOutputs) {
  auto output = read_json<RefineOutput>(
      R"({"recommendations":[{"recommendation":"r","diff":"d"},{},{"diff":null}]})");
  // An empty object and one with a null diff both become a recommendation with neither member set;
  // entries are kept in place rather than skipped.
  EXPECT_EQ(output.recommendations, (std::vector<RefineRecommendation>{{"r", "d"}, {}, {}}));
  EXPECT_TRUE(read_json<RefineOutput>(R"({"recommendations":[]})").recommendations.empty());
  expect_error([] { read_json<RefineOutput>("{}"); }, "missing field `recommendations`");
  // Duplicate checks also apply to objects inside the list.
  expect_error([] { read_json<RefineOutput>(R"({"recommendations":[{"diff":"a","diff":"b"}]})"); },
               "duplicate field `diff`");
  EXPECT_EQ(read_json<PatchPactsOutput>(R"({"body":"new"})").body, "new");
  // For a required member null is a type error, not the same as leaving the key out.
  expect_error([] { read_json<PatchPactsOutput>(R"({"body":null})"); },
               "invalid type for `body`: expected a string, found null");
}

// Uses edge values deliberately useful to the tests: total is the largest unsigned 64-bit number,
// remaining is negative, and the name contains escaped quotes.
constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Acme \"QA\"","planAiEnabled":true,)"
    R"("preferencesAiEnabled":false,"aiCredits":{"total":18446744073709551615,"used":10,)"
    R"("remaining":-5}},"userEntitlements":{"aiPermissions":["ai:use","ai:admin"]}})";

TEST(ReadJson, EntitlementsAndIntegerRanges) {
  auto entitlements = read_json<Entitlements>(k_entitlements);
  const auto& organization = entitlements.organization_entitlements;
  EXPECT_EQ(organization.name, "Acme \"QA\"");
  EXPECT_TRUE(organization.plan_ai_enabled);
  EXPECT_FALSE(organization.preferences_ai_enabled);
  // The total would lose digits if it passed through a double, so this equality shows that
  // integers are read exactly.
  EXPECT_EQ(organization.ai_credits, (AiCredits{18446744073709551615u, 10, -5}));
  EXPECT_EQ(entitlements.user_entitlements.ai_permissions,
            (std::vector<std::string>{"ai:use", "ai:admin"}));

  struct Case {
    std::string from;
    std::string to;
    std::string message;
  };
  // The numeric cases sit just outside each range: total one above the unsigned maximum, remaining
  // one above the signed maximum, used below zero. A fraction is refused even when it is whole, as
  // in 10.0.
  const std::vector<Case> cases = {
      {"\"used\":10", "\"used\":1.5",
       "invalid value for `used`: expected an unsigned 64-bit integer, found 1.5"},
      {"\"used\":10", "\"used\":-1", "invalid value for `used`"},
      {"\"used\":10", "\"used\":10.0", "invalid value for `used`"},
      {"18446744073709551615", "18446744073709551616", "invalid value for `total`"},
      {"\"remaining\":-5", "\"remaining\":9223372036854775808", "invalid value for `remaining`"},
      {"\"remaining\":-5", "\"remaining\":\"5\"", "invalid type for `remaining`"},
      {"\"planAiEnabled\":true", "\"planAiEnabled\":1", "invalid type for `planAiEnabled`"},
      {"\"aiPermissions\":[\"ai:use\",\"ai:admin\"]", "\"aiPermissions\":\"ai:use\"",
       "invalid type for `aiPermissions`"},
      {",\"userEntitlements\":{\"aiPermissions\":[\"ai:use\",\"ai:admin\"]}", "",
       "missing field `userEntitlements`"},
      {"\"used\":10,", "", "missing field `used`"},
      {"\"used\":10,", "\"used\":10,\"used\":11,", "duplicate field `used`"},
  };
  for (const auto& c : cases) {
    std::string text = k_entitlements;
    // Checks the fragment first so that an outdated case is reported by its own text instead of as
    // an exception from replace.
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    expect_error([&] { read_json<Entitlements>(text); }, c.message);
  }
  // The lower end of the signed range is accepted. The two temporary strings have equal content,
  // so a position found in one is valid in the other.
  EXPECT_EQ(read_json<Entitlements>(
                std::string(k_entitlements)
                    .replace(std::string(k_entitlements).find("-5"), 2, "-9223372036854775808"))
                .organization_entitlements.ai_credits.remaining,
            std::numeric_limits<std::int64_t>::min());
}

TEST(EntitlementsOutput, JsonAndTomlUseKebabCaseInDeclaredOrder) {
  auto entitlements = read_json<Entitlements>(k_entitlements);
  // The reply's camelCase keys become kebab-case, nesting is indented by two spaces, and there is
  // no newline after the last brace. JSON has no integer limit, so the full unsigned total is
  // printed.
  EXPECT_EQ(commands::status::entitlements_json(entitlements), R"({
  "organization-entitlements": {
    "name": "Acme \"QA\"",
    "plan-ai-enabled": true,
    "preferences-ai-enabled": false,
    "ai-credits": {
      "total": 18446744073709551615,
      "used": 10,
      "remaining": -5
    }
  },
  "user-entitlements": {
    "ai-permissions": [
      "ai:use",
      "ai:admin"
    ]
  }
})");
  // TOML integers stop at the signed 64-bit range: a larger count is an error.
  expect_error([&] { commands::status::entitlements_toml(entitlements); },
               "`total` is out of range for a TOML integer: 18446744073709551615");
  // The largest signed 64-bit value, and so the highest count that TOML output accepts.
  entitlements.organization_entitlements.ai_credits.total = 9223372036854775807u;
  // The nested credits become a table of their own with the full dotted name, a blank line
  // separates tables, and the text ends with a newline, unlike the JSON form.
  EXPECT_EQ(commands::status::entitlements_toml(entitlements), R"([organization-entitlements]
name = "Acme \"QA\""
plan-ai-enabled = true
preferences-ai-enabled = false

[organization-entitlements.ai-credits]
total = 9223372036854775807
used = 10
remaining = -5

[user-entitlements]
ai-permissions = ["ai:use", "ai:admin"]
)");
  entitlements.user_entitlements.ai_permissions.clear();
  entitlements.organization_entitlements.name = "tab\there\x01";
  auto toml = commands::status::entitlements_toml(entitlements);
  EXPECT_NE(toml.find("name = \"tab\\there\\u0001\"\n"), std::string::npos) << toml;
  EXPECT_NE(toml.find("ai-permissions = []\n"), std::string::npos) << toml;
  // One above the signed maximum. The total was lowered earlier, so the error must name `used`
  // this time.
  entitlements.organization_entitlements.ai_credits.used = 9223372036854775808u;
  expect_error([&] { commands::status::entitlements_toml(entitlements); },
               "`used` is out of range");
  // Puts the count back in range; otherwise its error could be raised in place of the one about
  // the permission text.
  entitlements.organization_entitlements.ai_credits.used = 0;
  entitlements.user_entitlements.ai_permissions = {"bad\xff"};
  expect_error([&] { commands::status::entitlements_toml(entitlements); },
               "`ai-permissions` is not valid UTF-8");
}

TEST(EndpointMatcher, FromCommandLineText) {
  using Texts = std::vector<std::string>;
  // The expected members are given in the order path, methods, status codes, operation id.
  struct Case {
    std::string text;
    EndpointMatcher expected;
  };
  // Status codes default to 2xx when the key is absent, but an explicit empty list stays empty. A
  // null list of methods counts as unset, spaces before the opening brace are allowed, and the
  // case of methods and codes is kept as typed.
  const std::vector<Case> cases = {
      {"/users/*", {"/users/*", std::nullopt, Texts{"2xx"}, std::nullopt}},
      {R"({"path": "/u", "methods": ["GET"], "status_codes": ["2XX"]})",
       {"/u", Texts{"GET"}, Texts{"2XX"}, std::nullopt}},
      {R"({"path": "/u"})", {"/u", std::nullopt, Texts{"2xx"}, std::nullopt}},
      {R"( {"status_codes": [], "operation_id": "get*"} )",
       {std::nullopt, std::nullopt, Texts{}, "get*"}},
      {R"({"operationId": "list*", "methods": null})",
       {std::nullopt, std::nullopt, Texts{"2xx"}, "list*"}},
      // One item or a list; numbers as their decimal text.
      {R"({"path": "/u", "status_codes": 200})", {"/u", std::nullopt, Texts{"200"}, std::nullopt}},
      {R"({"status_codes": "4XX", "methods": "get"})",
       {std::nullopt, Texts{"get"}, Texts{"4XX"}, std::nullopt}},
      {R"({"status_codes": [201, "5XX", 0], "methods": ["GET", "post"]})",
       {std::nullopt, Texts{"GET", "post"}, Texts{"201", "5XX", "0"}, std::nullopt}},
      // Only text that starts with a brace is read as JSON.
      {R"("/quoted")", {R"("/quoted")", std::nullopt, Texts{"2xx"}, std::nullopt}},
      {"[1]", {"[1]", std::nullopt, Texts{"2xx"}, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(documents::endpoint_matcher_from_text(c.text), c.expected) << c.text;
  }
}

TEST(EndpointMatcher, TextThatLooksLikeJsonMustBeAMatcher) {
  // Pairs of input text and the reason to find in the message. Unlike service replies, where extra
  // members are ignored, an unknown key is refused here, as is giving both spellings of the
  // operation id.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "syntax error"},
      {R"({"path": "/a"} x)", "expected end of input"},
      {R"({"path": "/a", "path": "/b"})", "duplicate field `path`"},
      {R"({"operation_id": "a", "operationId": "b"})",
       "`operation_id` and `operationId` both given"},
      {R"({"status": "200"})", "unknown field `status`"},
      {R"({"path": 1})", "invalid type for `path`: expected a string, found a number"},
      {R"({"methods": {}})", "invalid type for `methods`: expected a string, found an object"},
      {R"({"methods": [["GET"]]})",
       "invalid type for `methods`: expected a string, found an array"},
      {R"({"status_codes": true})",
       "invalid type for `status_codes`: expected a number or a string, found a boolean"},
      {R"({"status_codes": [-200]})",
       "invalid value for `status_codes`: expected a whole number, found -200"},
      {R"({"status_codes": 2e2})",
       "invalid value for `status_codes`: expected a whole number, found 200.0"},
  };
  for (const auto& [text, reason] : cases) {
    // Does not use expect_error because the structure of the message matters too, not just a
    // phrase somewhere in the chain.
    try {
      documents::endpoint_matcher_from_text(text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const Error& error) {
      // The reason is folded into a single message between a fixed prefix and a list of valid
      // keys, so nothing is left in a further link.
      EXPECT_EQ(error.chain().size(), 1u);
      EXPECT_TRUE(error.message().starts_with("Invalid endpoint matcher: ")) << error.message();
      EXPECT_NE(error.message().find(reason), std::string::npos) << error.message();
      EXPECT_TRUE(
          error.message().ends_with("; the keys are `path`, `methods`, `status_codes` and "
                                    "`operation_id` (or `operationId`)"))
          << error.message();
    }
  }
}

// The text joins up to three parts with spaces: the code, a message taken out of the detail
// object, and whatever remains of that object as compact JSON. Empty parts leave no stray space.
TEST(ErrorResponseText, Forms) {
  struct Case {
    std::string json;
    std::string text;
  };
  // In the second case E1 is the code, `Bad input` is lifted out of detail, and only `field`
  // remains as JSON. Remaining keys are sorted by byte value at every depth, so `B` precedes `a`,
  // while arrays keep their order. With `message` present, an inner `detail` stays among the rest.
  const std::vector<Case> cases = {
      {R"({"detail":"Plain text"})", "Plain text"},
      {R"({"code":"E1","detail":{"message":"Bad input","field":"x"}})",
       R"(E1 Bad input {"field":"x"})"},
      {R"({"detail":{"error":"Denied"}})", "Denied"},
      {R"({"detail":{}})", ""},
      {R"({"code":"E2","detail":{}})", "E2"},
      {R"({"detail":{"msg":1}})", "1"},
      {R"({"detail":{"detail":{"b":1,"a":2},"message":"m","z":{"y":[1,{"d":0,"c":1}],"x":null}}})",
       R"(m {"detail":{"a":2,"b":1},"z":{"x":null,"y":[1,{"c":1,"d":0}]}})"},
      {R"({"detail":{"b":"2","B":"1","a":true}})", R"({"B":"1","a":true,"b":"2"})"},
      {R"({"detail":null,"code":"E9"})", "E9 null"},
      {R"({"detail":[1,"two"]})", R"([1,"two"])"},
      {R"({"detail":false})", "false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(read_json<ErrorResponse>(c.json)), c.text) << c.json;
  }
  // A null detail is accepted and printed as null above; only leaving the key out is an error.
  expect_error([] { read_json<ErrorResponse>(R"({"code":"E"})"); }, "missing field `detail`");
}

}  // namespace
}  // namespace corvane_ai::service::models
