// Batch generation through the real binary against the fake service: one job
// per selected operation, the plan, the manifest that keeps reruns free, the
// credit checks.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin/protocol.hpp"
#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "support/pty.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_generate = "/api/ai/generate";
constexpr const char* k_entitlement = "/api/ai/entitlement";
// The code each canned result carries; tests compare the written files with it byte for byte,
// final newline included.
constexpr const char* k_code = "test('pets', () => {});\n";

// Three operations, one referencing a schema that references another.
constexpr const char* k_pets = R"({
  "openapi": "3.0.0",
  "info": {"title": "Pets", "version": "1"},
  "paths": {
    "/pets": {
      "get": {"operationId": "listPets", "responses": {"200": {"description": "ok",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pets"}}}}}},
      "post": {"operationId": "createPet", "responses": {"201": {"description": "made"}}}
    },
    "/pets/{petId}": {
      "get": {"responses": {"200": {"description": "ok"}}}
    },
    "/owners": {
      "get": {"operationId": "listOwners", "responses": {"200": {"description": "ok",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Owner"}}}}}}
    }
  },
  "components": {"schemas": {
    "Pets": {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}},
    "Pet": {"type": "object"},
    "Owner": {"type": "object"}
  }}
})";

// The total is fixed at 100, and used and remaining are set separately: nothing makes them add up,
// as in entitlements(0, 50).
std::string entitlements(int used, int remaining) {
  return R"({"organizationEntitlements":{"name":"Acme","planAiEnabled":true,)"
         R"("preferencesAiEnabled":true,"aiCredits":{"total":100,"used":)" +
         std::to_string(used) + R"(,"remaining":)" + std::to_string(remaining) +
         R"(}},"userEntitlements":{"aiPermissions":["ai:use"]}})";
}

// Gives each test its own fake service and sandbox, with a generate job that succeeds, 50 credits
// left and pets.json in the working folder. Tests change the fake's replies first and then run the
// binary through batch().
class BatchCli : public testing::Test {
 protected:
  BatchCli() {
    m_fake.job("POST", k_generate,
               nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump());
    credits(0, 50);
    m_cli.write("pets.json", k_pets);
  }

  // A test may call this again to change what the constructor set:
  // TooFewCreditsStopBeforeTheFirstJob relies on its 2 credits taking the place of the 50.
  void credits(int used, int remaining) {
    m_fake.on("GET", k_entitlement, Reply{.body = entitlements(used, remaining)});
  }

  RunResult batch(std::vector<std::string> extra = {}, const EnvChanges& env = {}) {
    std::vector<std::string> args = {"generate",   "--openapi", "pets.json",
                                     "--endpoint", "/pets/**",  "--out-dir",
                                     "out",        "-l",        "typescript"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto all = m_fake.cli_env();
    // Applied after the fake's own variables, so a test's value wins where both set the same name.
    for (const auto& [name, value] : env) all[name] = value;
    return m_cli.run(args, all);
  }

  // Covers all runs of the test so far, not just the last, so counts add up across calls of
  // batch(). A body that is not JSON throws and fails the test.
  std::vector<nlohmann::json> sent() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : m_fake.requests(k_generate)) {
      bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  fs::path out(const std::string& name) const { return m_cli.work() / "out" / name; }

  FakeService m_fake;
  CliSandbox m_cli;
};

TEST_F(BatchCli, WritesOneTestPerSelectedOperationFromItsOwnDocument) {
  auto result = batch();
  ASSERT_EQ(result.status, 0) << result.err;
  // A name comes from the operationId where there is one, listPets giving list-pets; GET
  // /pets/{petId} has none and is named by its method and path, get-pets-pet-id.
  for (const auto* name :
       {"list-pets.pact.test.ts", "create-pet.pact.test.ts", "get-pets-pet-id.pact.test.ts"}) {
    EXPECT_EQ(read_file(out(name)), k_code) << name;
  }
  EXPECT_FALSE(fs::exists(out("list-owners.pact.test.ts")));
  EXPECT_TRUE(fs::exists(out(".corvane-ai.json")));
  auto bodies = sent();
  ASSERT_EQ(bodies.size(), 3u);
  for (const auto& body : bodies) {
    const auto& openapi = body["openapi"];
    const auto& paths = openapi["document"]["paths"];
    // Each job is sent its one operation and what it references.
    ASSERT_EQ(paths.size(), 1u) << body.dump();
    const auto& matcher = openapi["matcher"];
    // The document holds a single path, so its first key must be the one the matcher asks for.
    EXPECT_EQ(matcher["path"], paths.begin().key());
    EXPECT_EQ(matcher["methods"].size(), 1u);
    // "Owner" occurs in the operationId listOwners and in the Owner schema, so this one search
    // shows that neither the unselected operation nor its schema was sent.
    EXPECT_FALSE(openapi["document"].dump().find("Owner") != std::string::npos);
  }
  // Off a terminal each test is told as it is written, then the whole.
  for (const auto* name :
       {"list-pets.pact.test.ts", "create-pet.pact.test.ts", "get-pets-pet-id.pact.test.ts"}) {
    EXPECT_NE(result.err.find("Wrote out/" + std::string(name) + " (typescript)\n"),
              std::string::npos)
        << result.err;
  }
  // The fake reports 0 credits used at every query, hence 0 in the summary in spite of three jobs.
  EXPECT_TRUE(
      result.err.ends_with("3 written, 0 up to date, 0 kept, 0 failed; 0 credits used "
                           "into out\n"))
      << result.err;
  // Without --force the files would be up to date and there would be nothing to write; with it, -q
  // has three writes to keep silent about.
  auto quiet = batch({"--force", "-q"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

TEST_F(BatchCli, ARerunSendsNothingAndAHandEditedFileIsKept) {
  ASSERT_EQ(batch().status, 0);
  auto again = batch();
  EXPECT_EQ(again.status, 0) << again.err;
  // Still the three submissions of the first run: the rerun added none.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_NE(again.err.find("0 written, 3 up to date"), std::string::npos) << again.err;

  // The manifest is there from the first run, so the tool can tell that this text is not what it
  // wrote.
  m_cli.write("out/list-pets.pact.test.ts", "// mine\n");
  auto kept = batch();
  // Keeping an edited file counts as success, not as a failed job.
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(read_file(out("list-pets.pact.test.ts")), "// mine\n");
  EXPECT_NE(kept.err.find("edited by hand: kept; --force regenerates it"), std::string::npos);
  EXPECT_EQ(sent().size(), 3u);

  ASSERT_EQ(batch({"--force"}).status, 0);
  EXPECT_EQ(read_file(out("list-pets.pact.test.ts")), k_code);
  // Three more than before: --force regenerates all the files, not only the edited one.
  EXPECT_EQ(sent().size(), 6u);
}

TEST_F(BatchCli, ThePlanSendsNoJob) {
  // No run has made a manifest yet, so this file is one the tool has no record of writing; the
  // plan must still list it as edited by hand and count 2 jobs, not 3.
  m_cli.write("out/create-pet.pact.test.ts", "// mine\n");
  auto plan = batch({"--plan"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("new             GET /pets          list-pets.pact.test.ts"),
            std::string::npos)
      << plan.out;
  EXPECT_NE(plan.out.find("edited by hand  POST /pets"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("2 jobs to run\n50 credits remaining\n"), std::string::npos) << plan.out;
  EXPECT_TRUE(sent().empty());
  // A plan must not leave a manifest behind, or it would change what the next run does.
  EXPECT_FALSE(fs::exists(out(".corvane-ai.json")));
}

TEST_F(BatchCli, TooFewCreditsStopBeforeTheFirstJob) {
  // One credit short of the three jobs at a credit each. The refusal must come before any
  // submission, so that no credit is spent on a batch that cannot finish.
  credits(98, 2);
  auto result = batch();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("The batch needs 3 jobs, at least a credit each, and 2 credits remain"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(sent().empty());
}

TEST_F(BatchCli, TheBudgetStopsARunAndKeepsWhatWasWritten) {
  // The credits used as the service reports them: one more after each job.
  m_fake.on("GET", k_entitlement,
            std::vector<Reply>{{.body = entitlements(0, 50)},
                               {.body = entitlements(0, 50)},
                               {.body = entitlements(1, 49)},
                               {.body = entitlements(2, 48)}});
  // With --jobs 1 the submissions go one at a time, in step with the replies above. The used count
  // goes from 0 to 2, which meets the budget of 2, so the third job is not sent and its file is
  // the one named.
  auto result = batch({"--max-credits", "2", "--jobs", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_NE(result.err.find("The credit budget of 2 stopped the batch; not generated: "
                            "get-pets-pet-id.pact.test.ts"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists(out("list-pets.pact.test.ts")));
}

// Usage errors exit with 2, where a batch that ran and failed exits with 1. These cases call the
// binary directly because batch() would add its own arguments.
TEST_F(BatchCli, RefusesWhatABatchCannotTake) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A repeated --endpoint is refused here because the output is a single file; with --out-dir it
  // is allowed, as RunsAtMostTheJobsAskedForAtOnce shows. The 17 is the first value above the
  // accepted range.
  const std::vector<Case> cases = {
      {{"generate", "--openapi", "pets.json", "--endpoint", "/a", "--out-dir", "o"},
       "the following required arguments were not provided:\n  --language <LANGUAGE>"},
      {{"generate", "--openapi", "pets.json", "--endpoint", "/a", "--out-dir", "o", "-l", "go",
        "-o", "x.go"},
       "the argument '--out-dir' cannot be used with '--output'"},
      {{"generate", "--openapi", "pets.json", "--endpoint", "/a", "--endpoint", "/b", "-o", "-"},
       "the argument '--endpoint <ENDPOINT>' cannot be used multiple times"},
      {{"generate", "--openapi", "pets.json", "--endpoint", "/a", "--out-dir", "o", "-l", "go",
        "--jobs", "17"},
       "invalid value '17' for '--jobs <JOBS>': expected a whole number from 1 to 16"},
  };
  for (const auto& each : cases) {
    auto result = m_cli.run(each.args, m_fake.cli_env());
    EXPECT_EQ(result.status, 2) << each.error;
    EXPECT_NE(result.err.find(each.error), std::string::npos) << result.err;
  }
  // Looks at requests of every kind: the arguments are refused before even the credits are asked
  // for.
  EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(BatchCli, AFailedJobStopsNoOtherAndIsRetriedNextTime) {
  // The fixture's job is the fake's first: the second submission is refused,
  // the others accepted as that job.
  Reply accepted{.status = standin::k_submitted,
                 .body = standin::submission_reply(1, m_fake.base_url())};
  // --jobs 1 makes the order certain, so the 400 falls on the second operation, createPet. The
  // rerun below makes a fourth submission, beyond this list, and needs it accepted like the last
  // entry.
  m_fake.on(
      "POST", k_generate,
      std::vector<Reply>{accepted, Reply{.status = 400, .body = R"({"detail":"no"})"}, accepted});
  auto result = batch({"--jobs", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("2 written, 0 up to date, 0 kept, 1 failed"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("1 of 3 jobs failed"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(out("create-pet.pact.test.ts")));
  auto again = batch({"--jobs", "1"});
  EXPECT_EQ(again.status, 0) << again.err;
  // The failed run still recorded its two successes, so only the refused operation is submitted
  // again.
  EXPECT_NE(again.err.find("1 written, 2 up to date"), std::string::npos) << again.err;
}

// A failed job's line carries the service's words, made safe for a terminal,
// and the hint that names the URL which failed.
TEST_F(BatchCli, AFailedJobIsToldSafelyWithItsURL) {
  m_fake.on("POST", k_generate,
            Reply{.status = 400, .body = R"({"detail":"no \u001b]0;owned\u0007"})"});
  auto result = batch({"--jobs", "1"});
  EXPECT_EQ(result.status, 1);
  // No raw escape byte may reach the output; the check below expects both characters spelled out,
  // as \x1b and \x07.
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("failed " + shown_path("out/list-pets.pact.test.ts") +
                            ": Client error: 400 Bad Request no \\x1b]0;owned\\x07\nhint: the "
                            "server at " +
                            m_fake.url(k_generate) + " answered 400\n"),
            std::string::npos)
      << result.err;
}

// On a terminal the progress line counts the tests written, and a failure is
// told above it with its reason.
TEST_F(BatchCli, OnATerminalAFailureIsToldAboveTheProgressLine) {
  if (k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  Reply accepted{.status = standin::k_submitted,
                 .body = standin::submission_reply(1, m_fake.base_url())};
  m_fake.on(
      "POST", k_generate,
      std::vector<Reply>{accepted, Reply{.status = 400, .body = R"({"detail":"no"})"}, accepted});
  // PtyProcess is started without m_cli.run, so the sandbox's environment and the fake's variables
  // are joined by hand.
  auto env = m_cli.env;
  for (const auto& [name, value] : m_fake.cli_env()) env[name] = value;
  auto folder = m_cli.work() / "out";
  // No working folder is passed, so the document and the output folder are given as full paths,
  // and the failure line below shows the full path too.
  PtyProcess run(
      {CORVANE_AI_BINARY, "generate", "--openapi", (m_cli.work() / "pets.json").string(),
       "--endpoint", "/pets/**", "--out-dir", folder.string(), "-l", "typescript", "--jobs", "1"},
      {.env = env});
  EXPECT_EQ(run.wait(), 1);
  const auto& out = run.output();
  // \x1b[2K erases the progress line before the failure is printed in its place. The terminal
  // turns each newline into \r\n, so the expected text has both.
  EXPECT_NE(out.find("\x1b[2Kfailed " + (folder / "create-pet.pact.test.ts").string() +
                     ": Client error: 400 Bad Request no\r\nhint: the server at " +
                     m_fake.url(k_generate) + " answered 400\r\n"),
            std::string::npos)
      << testing::PrintToString(out);
  // The "Wrote" lines belong to output off a terminal; here the progress line stands in for them.
  EXPECT_EQ(out.find("Wrote "), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("2 written, 0 up to date, 0 kept, 1 failed"), std::string::npos)
      << testing::PrintToString(out);
}

TEST_F(BatchCli, RunsAtMostTheJobsAskedForAtOnce) {
  // Each result takes a while, so that jobs overlap.
  auto result_body = nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump();
  // Registered again for its result path, so that the reply there can be given a delay.
  auto job = m_fake.job("POST", k_generate, result_body);
  m_fake.on("GET", job.result_path,
            Reply{.body = result_body, .delay = std::chrono::milliseconds(300)});
  // The second --endpoint adds listOwners to the three pets operations: four jobs, more than the
  // limit of 2.
  auto result = batch({"--endpoint", "/owners", "--jobs", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Equality checks both sides: 3 would break the limit, and 1 would mean that the jobs never
  // overlapped.
  EXPECT_EQ(m_fake.most_jobs_in_flight(k_generate), 2);
}

// A public description: the operations of one path pattern, in two
// languages, each named by its language's convention.
TEST_F(BatchCli, GeneratesFromAPublicDescriptionInTwoLanguages) {
  fs::path modules = CORVANE_CONFORMANCE_DIR;
  auto file = modules / "@octokit" / "openapi" / "generated" / "api.github.com.json";
  if (!fs::exists(file)) {
    // A missing description only skips the test, unless the variable is set, which turns a silent
    // skip into a failure.
    if (std::getenv("CORVANE_REQUIRE_CONFORMANCE") != nullptr) FAIL() << file << " is missing";
    GTEST_SKIP() << file << " is missing";
  }
  for (const auto* language : {"typescript", "java"}) {
    // The language doubles as the output folder, so the two runs share neither files nor a
    // manifest.
    auto result =
        m_cli.run({"generate", "--openapi", file.string(), "--endpoint",
                   "/repos/{owner}/{repo}/labels/**", "--out-dir", language, "-l", language},
                  m_fake.cli_env());
    ASSERT_EQ(result.status, 0) << result.err;
  }
  EXPECT_TRUE(fs::exists(m_cli.work() / "typescript" / "issues-list-labels-for-repo.pact.test.ts"));
  EXPECT_TRUE(fs::exists(m_cli.work() / "java" / "IssuesListLabelsForRepoPactTest.java"));
  auto bodies = sent();
  // Both runs select the same operations, so the total is even; at least 6 means three or more per
  // language.
  ASSERT_EQ(bodies.size() % 2, 0u);
  EXPECT_GE(bodies.size(), 6u);
  for (const auto& body : bodies) {
    // Each job's document is a small part of the whole, its references kept.
    auto document = body["openapi"]["document"].dump();
    EXPECT_LT(document.size(), 200'000u);
    EXPECT_EQ(body["openapi"]["document"]["paths"].size(), 1u);
  }
}

#ifndef _WIN32
// A folder that came with a repository may hold links to the user's files:
// nothing is written through them, not even with --force.
TEST_F(BatchCli, WritesNothingThroughALink) {
  m_cli.write("precious.txt", "mine\n");
  fs::create_directories(m_cli.work() / "out");
  fs::create_symlink(m_cli.work() / "precious.txt", out("list-pets.pact.test.ts"));
  // --force matters here: without it, a file already in place could be kept as edited by hand, and
  // the link would not be put to the test.
  auto result = batch({"--force"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("list-pets.pact.test.ts is a link: nothing was written through it"),
            std::string::npos)
      << result.err;
  // Removes the link itself, not the file it points to. The manifest's name must be free as well,
  // since create_symlink fails on an existing one.
  fs::remove(out("list-pets.pact.test.ts"));
  fs::remove(out(".corvane-ai.json"));
  fs::create_symlink(m_cli.work() / "precious.txt", out(".corvane-ai.json"));
  EXPECT_EQ(batch().status, 1);
  // Read after both runs, so it covers the link in place of a test file and the one in place of
  // the manifest.
  EXPECT_EQ(read_file(m_cli.work() / "precious.txt"), "mine\n");
}
#endif

}  // namespace
}  // namespace corvane_ai::test
