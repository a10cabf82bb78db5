/*
 * Runs the command-line program's `review` command from start to finish against a fake HTTP
 * service and a temporary Git repository, then checks the exit status, both output streams, the
 * recorded requests and the files on disk. The fixture prepares an isolated environment and
 * commits two test files, so a test starts from a clean, tracked state and makes its own edits
 * from there. A test registers the service's replies before it runs the program, since the program
 * polls for results of the jobs it posts. Where a file must change in mid-review, the reply is
 * held back while the program runs on a second thread.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "commands/review/output.hpp"
#include "support/fake_service.hpp"
#include "support/git.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_review = "/api/ai/review";
constexpr const char* k_patch = "/api/ai/patch";
// A plain pointer, so what is added to it must already be a std::string: hence the brackets in
// `k_error + ("File " + shown(...))` and the std::string around bare literals elsewhere.
constexpr const char* k_error = "ERROR: ";
// One line with its newline. The dry-run request and the `@@ -1 +1,3 @@` diff further down spell
// this content out, so a change here has to be made there too.
constexpr const char* k_test_body = "test('gets users', () => {});\n";

// Both notices come from the program's own header, so a new wording reaches these tests by itself.
// What the tests pin down is their place: the language notice comes first and the feedback notice
// last.
const std::string k_notice(commands::review::k_language_notice);
const std::string k_feedback = commands::review::feedback_notice();

// Two recommendations: one with every diff line kind, one with nothing.
constexpr const char* k_two = R"({"recommendations":[
  {"recommendation":"Use a matcher","diff":"--- a/t.ts\r\n+++ b/t.ts\n@@ -1 +1 @@\n-old\n+new\n\n+\n-"},
  {"recommendation":null,"diff":null}]})";

// How k_two reads for a person without colour. The `\r\n` inside the diff is printed as `\n`, the
// blank line stays, the last `-` gains the newline it lacked, and the null fields become the two
// placeholder texts.
const std::string k_plain_two =
    "\n\U0001F50D Review Completed - 2 recommendations found:\n\n"
    "Recommendation 1:\n"
    "  \U0001F4A1 Suggestion: Use a matcher\n"
    "  \U0001F9E9  Diff:\n"
    "--- a/t.ts\n+++ b/t.ts\n@@ -1 +1 @@\n-old\n+new\n\n+\n-\n"
    "\n"
    "Recommendation 2:\n"
    "  \U0001F4A1 Suggestion: <No recommendation available>\n"
    "  \U0001F9E9  Diff:\n"
    "<No diff available>\n"
    "\n";

// A user's project under Git, a home of its own and the fake service; the
// user's own Git and corvane-ai configuration stay out.
class Review : public ::testing::Test {
 protected:
  // Git reads neither the system's nor the user's configuration here, and HOME is an empty folder,
  // so settings of the machine that runs the tests cannot change the outcome.
  Review() {
    fs::create_directories(m_repo);
    fs::create_directories(m_home);
    m_env = m_fake.cli_env();
    m_env["HOME"] = m_home.string();
    m_env["GIT_CONFIG_NOSYSTEM"] = "1";
    m_env["GIT_CONFIG_GLOBAL"] = "/dev/null";
    // These would feed settings or extra instructions into a review from the developer's shell,
    // and the exact comparisons of output and request bodies would then fail.
    for (const char* name : {"XDG_CONFIG_HOME", "CORVANE_AI_ROOT_PATH", "CORVANE_AI_TEMPLATE",
                             "CORVANE_AI_TEMPLATE_PATH", "CORVANE_AI_ADDITIONAL_INSTRUCTIONS",
                             "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH"}) {
      m_env[name] = std::nullopt;
    }
  }

  // The repository is built here and not in the constructor because git() reports failure through
  // a fatal assertion. The commit comes last: without it the two files would count as staged, and
  // a plain --apply would be refused.
  void SetUp() override {
    git({"init", "-q"});
    m_dir.write("repo/api.test.ts", k_test_body);
    m_dir.write("repo/sub/x.spec.ts", k_test_body);
    git({"add", "."});
    git({"commit", "-q", "-m", "tests"});
  }

  // Returns void because ASSERT_EQ needs it. A failed assertion leaves this method alone: the
  // caller carries on, with the test already marked as failed.
  void git(std::vector<std::string> args) {
    auto result = run_git(std::move(args), {.env = m_env, .cwd = m_repo});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  // Works on a copy of m_env in which `extra` wins name by name, so one run's changes do not leak
  // into the next. Passing another service's cli_env() sends the run there while HOME and the Git
  // settings stay. The working directory is the repository's root, from which relative names are
  // resolved.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& extra = {}) {
    auto env = m_env;
    for (const auto& [name, value] : extra) env[name] = value;
    return run_cli(args, {.env = env, .cwd = m_repo});
  }

  // The path as error messages print it. fs::canonical resolves links in the temporary folder's
  // own path, and it throws when the file does not exist, so ask for existing files only.
  std::string shown(const std::string& name) const {
    return shown_path(fs::canonical(m_repo / name));
  }

  // Must stay above m_repo and m_home: members are initialised in the order they are declared, and
  // both paths are built from this one.
  TempDir m_dir;
  fs::path m_repo = m_dir / "repo";
  fs::path m_home = m_dir / "home";
  FakeService m_fake;
  EnvChanges m_env;
};

// The words of a case, for its trace.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Throws on a body that is not JSON, which fails the test, so callers can go straight to the
// fields.
nlohmann::json body_of(const RecordedRequest& request) {
  return nlohmann::json::parse(request.body);
}

// One registered job answers all six runs, so the cases differ in flags and environment alone and
// any difference in output comes from the rendering.
TEST_F(Review, PrintsRecommendationsInEveryFormat) {
  m_fake.job("POST", k_review, k_two);
  const std::string heading_two = "\n\U0001F50D Review Completed - 2 recommendations found:\n\n";
  // The document is the bare array, without the object the service wraps around it. Unlike the
  // text for a person, it keeps the `\r\n` and the nulls as they were received.
  const std::string json_two =
      "[\n"
      "  {\n"
      "    \"recommendation\": \"Use a matcher\",\n"
      "    \"diff\": \"--- a/t.ts\\r\\n+++ b/t.ts\\n@@ -1 +1 @@\\n-old\\n+new\\n\\n+\\n-\"\n"
      "  },\n"
      "  {\n"
      "    \"recommendation\": null,\n"
      "    \"diff\": null\n"
      "  }\n"
      "]\n";
  // TOML has no null, so the second recommendation is a table header with no keys under it. It
  // still has to appear, or the number of entries would no longer match the review.
  const std::string toml_two =
      "[[recommendations]]\n"
      "recommendation = \"Use a matcher\"\n"
      "diff = \"--- a/t.ts\\r\\n+++ b/t.ts\\n@@ -1 +1 @@\\n-old\\n+new\\n\\n+\\n-\"\n"
      "\n[[recommendations]]\n"
      "\n";
  // The `---` and `+++` headers are grey although they begin with the signs of removed and added
  // lines, so they have to be recognised before a single `-` or `+` is. The empty context line
  // still gets its pair of escapes, with nothing between them.
  const std::string colored_two =
      "\n\x1b[1m\x1b[33m\U0001F50D Review Completed - 2 recommendations found:\x1b[39m\x1b[0m\n\n"
      "\x1b[1mRecommendation 1:\x1b[0m\n"
      "  \x1b[34m\U0001F4A1 Suggestion:\x1b[39m Use a matcher\n"
      "  \x1b[34m\U0001F9E9  Diff:\x1b[39m\n"
      "\x1b[90m--- a/t.ts\x1b[39m\n"
      "\x1b[90m+++ b/t.ts\x1b[39m\n"
      "\x1b[1m\x1b[33m@@ -1 +1 @@\x1b[39m\x1b[0m\n"
      "\x1b[31m-old\x1b[39m\n"
      "\x1b[32m+new\x1b[39m\n"
      "\x1b[90m\x1b[39m\n"
      "\x1b[32m+\x1b[39m\n"
      "\x1b[31m-\x1b[39m\n"
      "\n"
      "\x1b[1mRecommendation 2:\x1b[0m\n"
      "  \x1b[34m\U0001F4A1 Suggestion:\x1b[39m <No recommendation available>\n"
      "  \x1b[34m\U0001F9E9  Diff:\x1b[39m\n"
      "\x1b[90m<No diff available>\x1b[39m\n"
      "\n";
  // With --color never the colours go but the two labels stay bold, while the heading stays plain.
  std::string bold_only = k_plain_two;
  for (const char* number : {"Recommendation 1:", "Recommendation 2:"}) {
    // Searched for afresh in each round, because the escapes put around the first label shift the
    // position of the second.
    auto at = bold_only.find(number);
    bold_only.replace(at, std::string(number).size(), std::string("\x1b[1m") + number + "\x1b[0m");
  }
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string out;
    std::string err;
  };
  // For JSON and TOML the same notices go to standard error in the order they have for a person,
  // with the heading in place of the full listing.
  const std::string notices = k_notice + heading_two + k_feedback;
  const std::vector<Case> cases = {
      // Standard output is a pipe: the stream drops the escapes.
      {{}, {}, k_notice + k_plain_two + k_feedback, ""},
      {{"--color", "always"}, {{"CLICOLOR_FORCE", "1"}}, k_notice + colored_two + k_feedback, ""},
      {{}, {{"CLICOLOR_FORCE", "1"}}, k_notice + colored_two + k_feedback, ""},
      {{"--color", "never"}, {{"CLICOLOR_FORCE", "1"}}, k_notice + bold_only + k_feedback, ""},
      // The document alone on standard output; the words for a person on
      // standard error.
      {{"--format", "json"}, {}, json_two, notices},
      {{"--format", "toml"}, {}, toml_two, notices},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // The command goes in front, so the case's own flags end up last and args.back() can serve as
    // the trace.
    args.insert(args.begin(), {"review", "--test", "api.test.ts"});
    auto result = run(args, c.env);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // Checks the first of the six requests. No -l was given, so `typescript` was derived from the
  // `.ts` ending.
  auto sent = body_of(m_fake.requests(k_review).at(0));
  EXPECT_EQ(sent["pactTests"],
            nlohmann::json(
                {{"filename", "api.test.ts"}, {"body", k_test_body}, {"language", "typescript"}}));
  EXPECT_TRUE(m_fake.requests(k_patch).empty());
}

// Silence alone would also pass if the program had stopped early; the three recorded requests show
// that the review took place in every format.
TEST_F(Review, QuietPrintsNothingButStillReviews) {
  m_fake.job("POST", k_review, k_two);
  for (const char* format : {"human", "json", "toml"}) {
    auto result = run({"-q", "review", "--test", "api.test.ts", "--format", format});
    SCOPED_TRACE(format);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(m_fake.requests(k_review).size(), 3u);
}

// What `review --format json | jq` reads is JSON, whatever the review found
// and whether or not it was applied; TOML likewise.
TEST_F(Review, JsonAndTomlOutputIsTheDocumentAlone) {
  m_fake.job("POST", k_review, k_two);
  auto result = run({"review", "--test", "api.test.ts", "--format", "json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::parse(k_two)["recommendations"]);
  EXPECT_TRUE(result.err.starts_with(k_notice)) << result.err;

  // A second service with an empty review. Its environment overrides m_fake's for the two runs
  // that receive it, and m_fake keeps its own reply for the apply run below.
  FakeService none;
  none.job("POST", k_review, R"({"recommendations":[]})");
  const std::string heading = "\nReview Completed - \u2705 No recommendations found. Looks good!\n";
  result = run({"review", "--test", "api.test.ts", "--format", "json"}, none.cli_env());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[]\n");
  EXPECT_EQ(result.err, k_notice + heading + k_feedback);
  result = run({"review", "--test", "api.test.ts", "--format", "toml"}, none.cli_env());
  EXPECT_EQ(result.status, 0) << result.err;
  // An empty list needs a key of its own: without any `[[recommendations]]` table the document
  // would be blank, and a reader could not tell it from missing output.
  EXPECT_EQ(result.out, "recommendations = []\n");
  EXPECT_EQ(result.err, k_notice + heading + k_feedback);

  // The apply messages join the notices.
  m_fake.job("POST", k_patch, R"({"body":"patched\n"})");
  // No --allow flag is needed: the runs so far wrote nothing, so the file still matches its
  // commit.
  result = run({"review", "--test", "api.test.ts", "--format", "json", "--apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::parse(k_two)["recommendations"]);
  EXPECT_EQ(result.err, k_notice + "\n\U0001F50D Review Completed - 2 recommendations found:\n\n" +
                            "\U0001F4E6 Attempting to apply all recommendations...\n"
                            "\u2705 Successfully applied all the above recommendations.\n" +
                            k_feedback);
  EXPECT_EQ(read_file(m_repo / "api.test.ts"), "patched\n");
}

TEST_F(Review, AppliesToACleanTrackedFile) {
  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, R"({"body":"patched\n"})");
  // The @ form names the same file for the checks, the request and the write.
  for (const std::string test : {"api.test.ts", "@sub/x.spec.ts"}) {
    // By the second round api.test.ts has been rewritten and has uncommitted changes, yet
    // sub/x.spec.ts is accepted without a flag. The Git check concerns the named file and not the
    // whole working tree.
    auto result = run({"review", "--test", test, "--apply"});
    SCOPED_TRACE(test);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, k_notice + k_plain_two +
                              "\U0001F4E6 Attempting to apply all recommendations...\n"
                              "\u2705 Successfully applied all the above recommendations.\n" +
                              k_feedback);
    auto name = test.starts_with('@') ? test.substr(1) : test;
    EXPECT_EQ(read_file(m_repo / name), "patched\n");
  }

  auto reviews = m_fake.requests(k_review);
  auto patches = m_fake.requests(k_patch);
  ASSERT_EQ(patches.size(), 2u);
  // The runs were made one after the other, so the review and the patch with the same index belong
  // to the same run.
  for (std::size_t i = 0; i < patches.size(); ++i) {
    auto patch = body_of(patches[i]);
    EXPECT_EQ(patch["pactTests"], body_of(reviews.at(i))["pactTests"]);
    // Compared with the whole of k_two, not with its inner array: the field carries the review's
    // result as it came, so the object sent has a `recommendations` key inside `recommendations`.
    EXPECT_EQ(patch["recommendations"], nlohmann::json::parse(k_two));
  }
  // The leading @ is gone, and make_preferred turns the separator into a backslash on Windows, the
  // form the program sends there.
  EXPECT_EQ(body_of(patches[1])["pactTests"]["filename"],
            fs::path("sub/x.spec.ts").make_preferred().string());
}

TEST_F(Review, AppliedFileKeepsItsMode) {
  if (test::k_windows) GTEST_SKIP() << "POSIX file modes do not exist on Windows";
  // Git records the executable bit, so the new mode has to be committed or the file would be
  // refused as changed. 0750 is also unlike the usual mode of a freshly created file, which makes
  // a rewrite through a new file that loses the mode show up.
  fs::permissions(m_repo / "api.test.ts", fs::perms(0750));
  git({"add", "api.test.ts"});
  git({"commit", "-q", "-m", "mode"});
  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, R"({"body":"patched"})");
  auto result = run({"review", "--test", "api.test.ts", "--apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(m_repo / "api.test.ts"), "patched");
  EXPECT_EQ(fs::status(m_repo / "api.test.ts").permissions(), fs::perms(0750));
}

TEST_F(Review, RefusalsEndWithAnErrorBeforeAnythingIsSent) {
  m_dir.write("repo/new.test.ts", k_test_body);
  // Leaves three files in three states: new.test.ts untracked, api.test.ts edited but not staged,
  // and sub/x.spec.ts edited and staged. The order matters for the last, since staging before the
  // edit would leave it merely uncommitted.
  m_dir.write("repo/api.test.ts", "edited\n");
  m_dir.write("repo/sub/x.spec.ts", "staged\n");
  git({"add", "sub/x.spec.ts"});
  // The replies are in place although no request is expected, so a run that slipped past a check
  // would go through and show up in the status, the file and the recorded requests.
  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, R"({"body":"patched"})");

  struct Case {
    std::string file;
    std::vector<std::string> flags;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"new.test.ts", {}, " is not tracked by Git. Use --allow-no-vcs to override."},
      // Untracked files are reported as such, whatever else is allowed.
      {"new.test.ts",
       {"--allow-dirty", "--allow-staged"},
       " is not tracked by Git. Use --allow-no-vcs to override."},
      {"api.test.ts", {}, " has uncommitted changes. Use --allow-dirty to override."},
      {"api.test.ts",
       {"--allow-staged"},
       " has uncommitted changes. Use --allow-dirty to override."},
      {"sub/x.spec.ts", {}, " has staged changes. Use --allow-staged to override."},
      // The index differs from the last commit, not from the working tree.
      {"sub/x.spec.ts", {"--allow-dirty"}, " has staged changes. Use --allow-staged to override."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"review", "--test", c.file, "--apply"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.file + (c.flags.empty() ? "" : " " + c.flags[0]));
    auto before = read_file(m_repo / c.file);
    auto result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, k_error + ("File " + shown(c.file)) + c.refusal + "\n");
    // The language notice is printed before the checks, so it is there even when the run is
    // refused.
    EXPECT_EQ(result.out, k_notice);
    EXPECT_EQ(read_file(m_repo / c.file), before);
  }
  // Asked without a path, so this covers the review as well as the patch, over all the refused
  // runs.
  EXPECT_TRUE(m_fake.requests().empty());

  // Each flag lifts its own check.
  for (const auto& [file, flag] :
       std::vector<std::pair<std::string, std::string>>{{"new.test.ts", "--allow-no-vcs"},
                                                        {"api.test.ts", "--allow-dirty"},
                                                        {"sub/x.spec.ts", "--allow-staged"}}) {
    auto result = run({"review", "--test", file, "--apply", flag});
    EXPECT_EQ(result.status, 0) << file << ": " << result.err;
    EXPECT_EQ(read_file(m_repo / file), "patched");
  }
}

// Outside every repository there is nothing to check: --allow-no-vcs, as
// its help says, lets the file be written; without it nothing is sent.
TEST_F(Review, FileOutsideEveryRepositoryIsWrittenOnlyWithAllowNoVcs) {
  // Lies beside the repository in the temporary folder. The program still runs from inside the
  // repository, so this also shows that the check follows the file's place and not the working
  // directory.
  auto loose = m_dir.write("loose/api.test.ts", k_test_body);
  auto result =
      run({"review", "--test", loose.string(), "--apply", "--allow-dirty", "--allow-staged"});
  EXPECT_EQ(result.status, 1);
  // The start and the end of the message are compared, and the text of the second error line
  // between them is left open.
  EXPECT_TRUE(result.err.starts_with(k_error + std::string("Failed to find Git repository for ") +
                                     shown_path(fs::canonical(loose)) + "\n" + k_error))
      << result.err;
  EXPECT_TRUE(
      result.err.ends_with("\nhint: --apply rewrites only files in a Git working tree, "
                           "where the change can be seen and undone; add --allow-no-vcs "
                           "to apply it anyway\n"))
      << result.err;
  EXPECT_EQ(read_file(loose), k_test_body);
  EXPECT_TRUE(m_fake.requests().empty());

  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, R"({"body":"patched"})");
  result = run({"review", "--test", loose.string(), "--apply", "--allow-no-vcs"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(loose), "patched");
}

TEST_F(Review, NoRecommendationsLeaveTheFileAlone) {
  // No patch reply is registered, because an empty review must end the run before a patch is asked
  // for. That is a success, not an error, even with --apply.
  m_fake.job("POST", k_review, R"({"recommendations":[]})");
  auto result = run({"review", "--test", "api.test.ts", "--apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, k_notice +
                            "\nReview Completed - \u2705 No recommendations found. Looks good!\n"
                            "There are no recommendations to apply.\n" +
                            k_feedback);
  result = run({"review", "--test", "api.test.ts", "--apply", "--format", "json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[]\n");
  EXPECT_EQ(result.err, k_notice +
                            "\nReview Completed - \u2705 No recommendations found. Looks good!\n"
                            "There are no recommendations to apply.\n" +
                            k_feedback);
  EXPECT_TRUE(m_fake.requests(k_patch).empty());
  EXPECT_EQ(read_file(m_repo / "api.test.ts"), k_test_body);
}

TEST_F(Review, FileChangedDuringTheReviewIsNotOverwritten) {
  auto job = m_fake.job("POST", k_review, k_two);
  // The review's result waits until the file has been edited.
  m_fake.on("GET", job.result_path, Reply{.body = k_two, .delay = std::chrono::minutes(2)});
  m_fake.job("POST", k_patch, R"({"body":"patched"})");

  RunResult result;
  std::thread review([&] { result = run({"review", "--test", "api.test.ts", "--apply"}); });
  // Once the program asks for the result it has already read the file and sent it, so the edit
  // that follows falls between the reading and the writing.
  bool asked = m_fake.wait_for_request(job.result_path);
  m_dir.write("repo/api.test.ts", "edited during the review\n");
  m_fake.release();
  // Joined before any fatal assertion: leaving the test while the thread is still joinable would
  // call std::terminate. It also makes `result` ready to read.
  review.join();
  ASSERT_TRUE(asked);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, k_error + ("File " + shown("api.test.ts")) +
                            " changed since it was reviewed; the recommendations were not "
                            "applied\n");
  EXPECT_EQ(read_file(m_repo / "api.test.ts"), "edited during the review\n");
}

// What stands at the path when the reply comes is not what was checked: a
// link to a clean file elsewhere, or another file with the same content.
// Neither is written, and neither is the file the link leads to.
TEST_F(Review, FileSwappedDuringTheReviewIsNotWritten) {
  auto elsewhere = m_dir.write("elsewhere/clean.ts", k_test_body);
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> swaps = {
      {"same content, another file",
       [&](const fs::path& file) {
         // The rename puts a different file with identical bytes at the path. A comparison of
         // contents would see no change, so the refusal has to rest on the identity of the file.
         auto fresh = m_dir.write("fresh.ts", k_test_body);
         fs::rename(fresh, file);
       }},
      {"a link to a clean file",
       [&](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink(elsewhere, file);
       }},
  };
  for (const auto& [why, swap] : swaps) {
    if (test::k_windows && why == swaps[1].first) continue;  // no file links under Wine
    SCOPED_TRACE(why);
    // Each swap needs a service whose delayed reply has not been released.
    FakeService fake;
    auto job = fake.job("POST", k_review, k_two);
    fake.on("GET", job.result_path, Reply{.body = k_two, .delay = std::chrono::minutes(2)});
    fake.job("POST", k_patch, R"({"body":"patched"})");
    RunResult result;
    std::thread review([&] {
      result = run({"review", "--test", "api.test.ts", "--apply"}, fake.cli_env());
    });
    bool asked = fake.wait_for_request(job.result_path);
    swap(m_repo / "api.test.ts");
    fake.release();
    review.join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(" changed since it was reviewed; the recommendations were not "
                              "applied\n"),
              std::string::npos)
        << result.err;
    // In the link case this reads through the link, so both lines look at the same file; in the
    // other case they look at two. Either way, a write would leave `patched` in one of them.
    EXPECT_EQ(read_file(m_repo / "api.test.ts"), k_test_body);
    EXPECT_EQ(read_file(elsewhere), k_test_body);
  }
}

// A link the repository brings, or Git's folder under another name, is never
// where the rewrite lands, whatever is allowed; a dry run refuses as well.
TEST_F(Review, ApplyWritesOnlyInsideTheWorkingTreeItChecked) {
  if (k_windows) GTEST_SKIP() << "Wine makes no symbolic links";
  // Creates the folder first, since Git needs an existing working directory to start in.
  const auto git_in = [&](const std::string& dir, std::vector<std::string> args) {
    fs::create_directories(m_dir / dir);
    auto result = run_git(std::move(args), {.env = m_env, .cwd = m_dir / dir});
    ASSERT_EQ(result.status, 0) << result.err;
  };
  // A clean, tracked file of another repository, reached through a tracked
  // link to its folder.
  git_in("other", {"init", "-q"});
  auto reached = m_dir.write("other/tests/api.test.ts", k_test_body);
  git_in("other", {"add", "."});
  git_in("other", {"commit", "-q", "-m", "tests"});
  // The relative target is resolved from the folder that holds the link, so `../other/tests` leads
  // out of the repository and into its neighbour.
  fs::create_directory_symlink("../other/tests", m_repo / "tests");
  git({"add", "tests"});
  git({"commit", "-q", "-m", "link"});
  // Git's folder beside the working tree, with an executable hook.
  git_in("sep", {"init", "-q", "--separate-git-dir", (m_dir / "gd").string()});
  auto hook = m_dir.write("gd/hooks/pre-commit", "#!/bin/sh\n");
  // Adds the bit to the existing mode. Git runs a hook only if it is executable, which is what
  // would make a rewrite here more than a change of text.
  fs::permissions(hook, fs::perms::owner_exec, fs::perm_options::add);
  auto config = m_dir / "gd/config";
  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, R"({"body":"patched"})");

  const auto root = fs::canonical(m_repo);
  // Names the link and its repository, not the file it leads to, although that file is clean and
  // tracked where it lives.
  const std::string through = "File tests/api.test.ts is reached through the symbolic link " +
                              shown_path(root / "tests") + " in the Git repository " +
                              shown_path(root) + ": only a file named directly is rewritten";
  const auto inside = [&](const fs::path& file) {
    return "File " + shown_path(fs::canonical(file)) + " is inside the Git directory " +
           shown_path(fs::canonical(m_dir / "gd")) + " and is never rewritten";
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tests/api.test.ts", through},
      {hook.string(), inside(hook)},
      {config.string(), inside(config)},
  };
  // Contents are taken before the first run and compared after the last, so a write by any of the
  // six runs is noticed.
  std::vector<std::pair<fs::path, std::string>> before;
  for (const auto& file : {reached, hook, config}) before.emplace_back(file, read_file(file));
  for (const auto& [file, refusal] : cases) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(file + (dry_run ? " --dry-run" : ""));
      std::vector<std::string> args = {
          "review", "--test", file, "--apply", "--allow-no-vcs", "--allow-dirty", "--allow-staged"};
      if (dry_run) args.emplace_back("--dry-run");
      auto result = run(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, k_error + refusal + "\n");
    }
  }
  for (const auto& [file, content] : before) EXPECT_EQ(read_file(file), content) << file;
  EXPECT_NE(fs::status(hook).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(Review, DryRunPrintsTheRequestWithoutSendingIt) {
  m_dir.write("repo/client.ts", "export const c = 1;\n");
  // A lone 0xff byte is not valid UTF-8. The request printed below has no entry for this file and
  // the status is still 0, so unreadable code files are left out without stopping the run.
  m_dir.write("repo/bad.ts", "\xff");
  m_dir.write("repo/new.test.ts", k_test_body);
  // No service is needed: the client is never built.
  EnvChanges no_service = {{"PACT_BROKER_BASE_URL", std::nullopt},
                           {"PACT_BROKER_TOKEN", std::nullopt}};

  // The -l value reaches the test file alone: `pactTests` says kotlin, while client.ts keeps the
  // language of its ending.
  auto result = run({"review", "--test", "@api.test.ts", "-c", "bad.ts", "-c", "client.ts", "-l",
                     "kotlin", "--apply", "--dry-run"},
                    no_service);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\n"
            "  \"pactTests\": {\n"
            "    \"filename\": \"api.test.ts\",\n"
            "    \"body\": \"test('gets users', () => {});\\n\",\n"
            "    \"language\": \"kotlin\"\n"
            "  },\n"
            "  \"code\": [\n"
            "    {\n"
            "      \"filename\": \"client.ts\",\n"
            "      \"body\": \"export const c = 1;\\n\",\n"
            "      \"language\": \"typescript\"\n"
            "    }\n"
            "  ],\n"
            "  \"userInstructions\": null,\n"
            "  \"errorMessages\": null,\n"
            "  \"openapi\": null\n"
            "}\n");

  // With --apply the Git checks run as in a real run.
  auto refused = run({"review", "--test", "new.test.ts", "--apply", "--dry-run"}, no_service);
  // A preview that ignored the Git checks would promise a request that the real run refuses to
  // make.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, k_error + ("File " + shown("new.test.ts")) +
                             " is not tracked by Git. Use --allow-no-vcs to override.\n");
  auto missing = run({"review", "--test", "gone.ts", "--dry-run"}, no_service);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, k_error + std::string("Failed to read `pact_tests` file input\n") +
                             k_error + "gone.ts: No such file or directory\n");
  EXPECT_TRUE(m_fake.requests().empty());
}

// What a pipeline can gate on: 3 for recommendations left unapplied, only
// when asked for, and the usual statuses otherwise.
TEST_F(Review, FailOnFindingsEndsWithItsOwnStatus) {
  const std::string none = R"({"recommendations":[]})";
  m_dir.write("repo/new.test.ts", k_test_body);
  struct Case {
    std::vector<std::string> args;
    std::string review = k_two;
    // Left empty, no patch reply is registered. With status 200 its body becomes the result of a
    // patch job; any other status is the direct answer to the POST.
    std::optional<Reply> patch;
    EnvChanges env;
    int status;
    // Comes last so that a case can leave it out; the one that needs an untracked file names
    // another.
    std::string test = "api.test.ts";
  } cases[] = {
      {{"--fail-on-findings"}, none, {}, {}, 0},
      {{}, k_two, {}, {}, 0},
      {{"--fail-on-findings"}, k_two, {}, {}, 3},
      {{}, k_two, {}, {{"CORVANE_AI_FAIL_ON_FINDINGS", "1"}}, 3},
      // Applied recommendations are in the file; a preview applies none.
      {{"--fail-on-findings", "--apply"}, k_two, Reply{.body = R"({"body":"patched\n"})"}, {}, 0},
      {{"--fail-on-findings", "--apply", "--diff"},
       k_two,
       Reply{.body = R"({"body":"p\n"})"},
       {},
       3},
      {{"--fail-on-findings", "--apply"}, none, {}, {}, 0},
      {{"--fail-on-findings", "--dry-run"}, k_two, {}, {}, 0},
      // Failures keep theirs.
      {{"--fail-on-findings", "--apply"}, k_two, Reply{.status = 500}, {}, 1},
      {{"--fail-on-findings", "--apply", "--diff"}, k_two, {}, {}, 1, "new.test.ts"},
      {{"--fail-on-findings", "--diff"}, k_two, {}, {}, 2},
      {{"--fail-on-findings=yes"}, k_two, {}, {}, 2},
  };
  for (const auto& c : cases) {
    // A fresh service for each case, so that a patch reply registered for one cannot answer for
    // the next.
    FakeService fake;
    fake.job("POST", k_review, c.review);
    if (c.patch && c.patch->status == 200) fake.job("POST", k_patch, c.patch->body);
    if (c.patch && c.patch->status != 200) fake.on("POST", k_patch, *c.patch);
    auto env = fake.cli_env();
    env.insert(c.env.begin(), c.env.end());
    std::vector<std::string> args = {"review", "--test", c.test};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args, env);
    SCOPED_TRACE(joined(c.args) + (c.env.empty() ? "" : " (variable)"));
    EXPECT_EQ(result.status, c.status) << result.err;
    // The recommendations are printed whatever the status says.
    if (c.status == 3) {
      EXPECT_NE(result.out.find(k_plain_two), std::string::npos) << result.out;
    }
    // Puts the committed content back, which makes the file clean again. After a case that applied
    // the patch, the next --apply would otherwise be refused with status 1 for uncommitted
    // changes.
    m_dir.write("repo/api.test.ts", k_test_body);
  }
}

// The rewrite shown before it is made: the review, the checks and both jobs
// run, and neither the file nor Git's index or working tree changes.
TEST_F(Review, ApplyWithDiffShowsTheRewriteAndWritesNothing) {
  // One old line becomes three, hence `@@ -1 +1,3 @@`: a count of 1 is left out of a hunk header,
  // a count of 3 is written.
  const std::string rewritten = "test('gets users', () => {\n  expect(1);\n});\n";
  m_fake.job("POST", k_review, k_two);
  m_fake.job("POST", k_patch, nlohmann::json({{"body", rewritten}}).dump());
  const std::string diff =
      "--- a/api.test.ts\n+++ b/api.test.ts\n@@ -1 +1,3 @@\n"
      "-test('gets users', () => {});\n+test('gets users', () => {\n+  expect(1);\n+});\n";
  const std::string colored =
      "\x1b[90m--- a/api.test.ts\x1b[39m\n\x1b[90m+++ b/api.test.ts\x1b[39m\n"
      "\x1b[1m\x1b[33m@@ -1 +1,3 @@\x1b[39m\x1b[0m\n"
      "\x1b[31m-test('gets users', () => {});\x1b[39m\n"
      "\x1b[32m+test('gets users', () => {\x1b[39m\n\x1b[32m+  expect(1);\x1b[39m\n"
      "\x1b[32m+});\x1b[39m\n";
  const std::string nothing_written =
      "Nothing was written: without --diff, --apply rewrites " + shown("api.test.ts") + "\n";
  const std::string heading = "\n\U0001F50D Review Completed - 2 recommendations found:\n\n";
  // The raw bytes, so even a refresh of the index that changes no entry would be caught.
  const auto index = read_file(m_repo / ".git" / "index");
  // Sorted because directory_iterator promises no order. Comparing the names before and after
  // reveals a temporary file left beside the original.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_repo)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto files = listing();

  // ordered_json keeps `recommendation` ahead of `diff` as in the input; plain json would sort the
  // keys and the text would not match.
  const auto document = nlohmann::ordered_json::parse(k_two)["recommendations"].dump(2) + "\n";
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string out, err;
    bool tail = false;  // whether `out` is the end of standard output only
  } cases[] = {
      // Into a pipe as it is.
      {{}, {}, k_notice + k_plain_two + diff + k_feedback, nothing_written},
      // The document stays alone on standard output.
      {{"--format", "json"},
       {},
       document,
       k_notice + heading + diff + nothing_written + k_feedback},
      // For a person: coloured as the review's own diffs, after them.
      {{}, {{"CLICOLOR_FORCE", "1"}}, colored + k_feedback, nothing_written, true},
      {{"--color", "never"}, {{"CLICOLOR_FORCE", "1"}}, diff + k_feedback, nothing_written, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"review", "--test", "api.test.ts", "--apply", "--diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args, c.env);
    SCOPED_TRACE(joined(c.args) + (c.env.empty() ? "" : " (colour)"));
    EXPECT_EQ(result.status, 0) << result.err;
    // Skips to the last c.out.size() characters: with 900 printed and 300 expected, the comparison
    // starts at 600. std::min keeps the unsigned subtraction from wrapping when less was printed
    // than expected, and the start is then 0.
    auto start = c.tail ? result.out.size() - std::min(result.out.size(), c.out.size()) : 0;
    EXPECT_EQ(result.out.substr(start), c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(m_repo / "api.test.ts"), k_test_body);
    EXPECT_EQ(read_file(m_repo / ".git" / "index"), index);
    EXPECT_EQ(listing(), files);
  }
  // Asked after the loop, because `git status` may itself refresh the index and upset the byte
  // comparison above.
  auto status =
      run_git({"status", "--porcelain", "--untracked-files=all"}, {.env = m_env, .cwd = m_repo});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "");
  auto patches = m_fake.requests(k_patch);
  // One patch request for each of the four cases: the diff is made from a real reply of the
  // service, and only the writing is left out.
  ASSERT_EQ(patches.size(), std::size(cases));
  EXPECT_EQ(body_of(patches[0])["pactTests"],
            body_of(m_fake.requests(k_review).at(0))["pactTests"]);
}

}  // namespace
}  // namespace corvane_ai::test
