/*
 * Runs the whole review command on a test file in a temporary git repository, against a fake
 * service. SetUp commits the file, a test registers the job replies it needs, and context() builds
 * a run that takes its broker and token from the environment. After review::run the tests compare
 * the output streams, the requests received and the file on disk. The commit matters because
 * applying changes is refused for a file with uncommitted edits.
 */
#include "commands/review/review.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/review/output.hpp"
#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/git.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::commands::review {
namespace {

namespace fs = std::filesystem;
using test::CommandContext;

constexpr const char* k_review = "/api/ai/review";
constexpr const char* k_patch = "/api/ai/patch";
// The diff replaces "old" with "new", matching the content SetUp commits. Its \n are JSON escapes
// and become line breaks once parsed.
constexpr const char* k_one = R"({"recommendations":[{"recommendation":"Use a matcher",)"
                              R"("diff":"--- a/t.ts\n+++ b/t.ts\n@@ -1 +1 @@\n-old\n+new\n"}]})";

// A test file committed to a repository, and the fake service.
class ReviewCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the machine's own git configuration out, so that settings such as commit signing or
    // hooks cannot change the result.
    test::EnvChanges env{{"HOME", (dir / "home").string()},
                         {"GIT_CONFIG_NOSYSTEM", "1"},
                         {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    test.emplace(dir.write("repo/api.test.ts", "old\n"));
    for (std::vector<std::string> args :
         {std::vector<std::string>{"init", "-q"}, {"add", "."}, {"commit", "-q", "-m", "tests"}}) {
      auto result = test::run_git(args, {.env = env, .cwd = dir / "repo"});
      // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
      // half-built repository.
      ASSERT_EQ(result.status, 0) << result.err;
    }
  }

  CommandContext context() {
    return CommandContext({.env = {{"HOME", (dir / "home").string()},
                                   {"PACT_BROKER_BASE_URL", fake.base_url()},
                                   {"PACT_BROKER_TOKEN", "t0ken"}},
                           .cwd = dir / "repo"});
  }

  test::TempDir dir;
  // Empty until SetUp has written the file. The name does not clash with the namespace: before
  // `::` only namespaces and types are looked up.
  std::optional<fs::path> test;
  test::FakeService fake;
};

TEST_F(ReviewCommand, JsonFormatPrintsTheRecommendations) {
  fake.job("POST", k_review, k_one);
  auto run = context();
  review::run({.test = *test, .format = review::Format::Json}, run.ctx);
  // Standard output is the JSON document alone; the notices are on error.
  auto recommendations = nlohmann::json::parse(run.out.text());
  EXPECT_EQ(recommendations[0]["recommendation"], "Use a matcher");
  EXPECT_TRUE(run.err.text().starts_with(std::string(k_language_notice))) << run.err.text();
  auto sent = nlohmann::json::parse(fake.requests(k_review).at(0).body);
  EXPECT_EQ(sent["pactTests"]["body"], "old\n");
  // Without apply, the file keeps its committed content.
  EXPECT_EQ(test::read_file(*test), "old\n");
}

TEST_F(ReviewCommand, ApplyRewritesTheCleanFileWithASecondClient) {
  fake.job("POST", k_review, k_one);
  fake.job("POST", k_patch, R"({"body":"new\n"})");
  auto run = context();
  review::run({.test = *test, .apply = true}, run.ctx);
  EXPECT_EQ(test::read_file(*test), "new\n");
  EXPECT_NE(run.out.text().find("\u2705 Successfully applied all the above recommendations.\n"),
            std::string::npos)
      << run.out.text();
  EXPECT_EQ(fake.requests(k_patch).size(), 1u);
}

TEST_F(ReviewCommand, ADirtyFileIsRefusedBeforeAnythingIsSent) {
  // Overwriting the committed "old\n" without a new commit is what makes the file dirty.
  dir.write("repo/api.test.ts", "edited\n");
  auto run = context();
  auto error = test::error_of([&] { review::run({.test = *test, .apply = true}, run.ctx); });
  EXPECT_NE(error.find("has uncommitted changes. Use --allow-dirty to override."),
            std::string::npos)
      << error;
  EXPECT_TRUE(fake.requests().empty());
}

// A dry run shows the request a person may read: the same JSON value, its
// bidirectional and C1 controls escaped.
TEST_F(ReviewCommand, DryRunShowsTheRequestInBytesATerminalCannotActOn) {
  const std::string body = "// \u202Etset\xc2\x9b\n";
  // This leaves the file dirty too, yet the run goes through, since apply is not set.
  dir.write("repo/api.test.ts", body);
  auto run = context();
  review::run({.test = *test, .dry_run = true}, run.ctx);
  const auto& out = run.out.text();
  EXPECT_NE(out.find(R"("body": "// \u202etset\u009b\n")"), std::string::npos) << out;
  // Parsing all of standard output also proves that nothing but the JSON was printed there.
  EXPECT_EQ(nlohmann::json::parse(out)["pactTests"]["body"], body);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace corvane_ai::commands::review
