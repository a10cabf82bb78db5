#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

// The real tool against the real stand-in: the path the README's first
// command takes, and the protocol the stand-in must speak for it.
namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

// corvane-ai-standin running with jobs that finish at once, so that no run
// waits for a poll interval. Its log lines are read from a pipe.
class RunningStandIn {
 public:
  // Returns only after the listening line has been read, so a run started afterwards finds the
  // port open.
  explicit RunningStandIn(const std::vector<std::string>& options = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child: its stdout becomes the pipe's write end, while stderr stays
    // that of the test process.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args{CORVANE_STANDIN_BINARY, "--job-duration-ms", "0"};
    args.insert(args.end(), options.begin(), options.end());
    auto argv = c_strings(args);
    int failed = posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_out = fds[0];
    // posix_spawn returns the error number itself, so the check can wait until the actions and the
    // write end are released.
    if (failed != 0) throw std::runtime_error("could not start the stand-in");
    auto first = line();
    const std::string prefix = "corvane-ai-standin listening on ";
    if (first.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected first line: " + first);
    m_url = first.substr(prefix.size());
  }

  ~RunningStandIn() {
    kill(m_pid, SIGTERM);
    // Waiting reaps the child, so no zombie is left, and the pipe stays open until it has exited.
    int status = 0;
    waitpid(m_pid, &status, 0);
    close(m_out);
  }

  const std::string& url() const { return m_url; }

  // The next line the stand-in writes; "" once it has closed its output.
  std::string line() {
    // Reads one byte at a time so that nothing past the newline is consumed and the next call
    // starts on the next line. Blocks until a line or end of file arrives; a blank line also gives
    // "".
    std::string text;
    char c = 0;
    while (read(m_out, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_url;
};

// Keeps the tool and git away from the settings of the machine the tests run on: home,
// configuration file and git configuration all point into the temporary directory or at nothing.
class StandInCli : public testing::Test {
 protected:
  StandInCli() {
    fs::create_directories(m_repo);
    m_dir.write("empty.toml", "");
    m_env = {{"PACT_BROKER_BASE_URL", m_standin.url()},
             {"PACT_BROKER_TOKEN", "any-token"},
             {"PACT_CONFIG_FILE", (m_dir / "empty.toml").string()},
             {"HOME", m_dir.path().string()},
             {"XDG_CONFIG_HOME", std::nullopt},
             {"GIT_CONFIG_NOSYSTEM", "1"},
             {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    // Proxies could divert requests meant for the local service, and the other variables could
    // change credentials or prompts. std::nullopt means no value, which differs from an empty
    // string.
    for (std::string name :
         {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy",
          "PACT_BROKER_USERNAME", "PACT_BROKER_PASSWORD", "CORVANE_AI_ROOT_PATH",
          "CORVANE_AI_TEMPLATE", "CORVANE_AI_TEMPLATE_PATH", "CORVANE_AI_ADDITIONAL_INSTRUCTIONS",
          "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH"}) {
      m_env[name] = std::nullopt;
    }
  }

  // `extra` wins over the fixture's values for the same name. It is applied to a copy, so parallel
  // runs only read m_env.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& extra = {}) {
    auto env = m_env;
    for (const auto& [name, value] : extra) env[name] = value;
    return run_cli(args, {.env = env, .cwd = m_repo});
  }

  void git(std::vector<std::string> args) {
    // The -c options must come before the subcommand: {"init", "-q"} becomes git -c user.name=t
    // ... init -q. They supply the identity a commit needs, since no git configuration is read.
    args.insert(args.begin(), {find_program("git"), "-c", "user.name=t", "-c", "user.email=t@t",
                               "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"});
    auto result = run_process(args, {.env = m_env, .cwd = m_repo});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  // Generates a test from the bundled example into `name`.
  void generate(const std::string& name, const std::string& language) {
    auto result = run({"generate", "--request", CORVANE_EXAMPLES_DIR "/request.http", "--response",
                       CORVANE_EXAMPLES_DIR "/response.http", "-l", language, "-o", name});
    // ASSERT_EQ needs a function returning void, and on failure leaves only this helper; the
    // calling test carries on.
    ASSERT_EQ(result.status, 0) << result.err;
  }

  RunningStandIn m_standin;
  TempDir m_dir;
  // Initialised from m_dir, so it must stay declared after it.
  fs::path m_repo = m_dir / "repo";
  EnvChanges m_env;
};

TEST_F(StandInCli, StatusShowsTheStandInsEntitlementsAndEachRequestIsLogged) {
  auto result = run({"status"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Organization: Local stand-in\n"
            "AI enabled (plan): true\n"
            "AI enabled (system preferences): true\n"
            "AI credits: 0 / 100 (100 remaining)\n"
            "User AI permissions:\n"
            "  - ai:generate\n"
            "  - ai:review\n");
  // The constructor already consumed the listening line, so the next one belongs to this test's
  // only request.
  EXPECT_NE(m_standin.line().find(" GET /api/ai/entitlement -> 200"), std::string::npos);
}

// Runs side by side each use a credit; a job refused for its request uses
// none.
TEST_F(StandInCli, EachJobAcceptedUsesOneCredit) {
  // A separate service with its own balance of 5; `env` redirects the runs from the fixture's
  // service to this one.
  RunningStandIn standin({"--credits", "5"});
  const EnvChanges env = {{"PACT_BROKER_BASE_URL", standin.url()}};
  auto generate = [&](const std::string& language) {
    return run({"generate", "-c", CORVANE_EXAMPLES_DIR "/request.http", "-l", language, "-o", "-"},
               env);
  };
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 3; ++i) {
    // Without std::launch::async the calls could be deferred until get() and run one after
    // another.
    runs.push_back(std::async(std::launch::async, generate, "typescript"));
  }
  for (auto& pending : runs) {
    auto result = pending.get();
    EXPECT_EQ(result.status, 0) << result.err;
  }
  // Sent before the balance is read: had it been charged, the status would show 4 / 5 (1
  // remaining) instead of 3 / 5 (2 remaining).
  EXPECT_EQ(generate("cobol").status, 1);
  auto status = run({"status"}, env);
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("AI credits: 3 / 5 (2 remaining)\n"), std::string::npos) << status.out;
}

TEST_F(StandInCli, RefusesRequestsWithoutAToken) {
  auto result = run({"status"}, {{"PACT_BROKER_TOKEN", std::nullopt}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Client error: 401 Unauthorized AUTH A bearer token is required"),
            std::string::npos)
      << result.err;
}

TEST_F(StandInCli, GeneratesAPactTestInEachLanguageFromTheExample) {
  // `language` goes to -l as written, `file` is the output name relative to the repository, and
  // each of `parts` must occur somewhere in the generated code, in no set order.
  struct Case {
    std::string language;
    std::string file;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      // The help's own spelling.
      {"TypeScript",
       "pets.pact.test.ts",
       {"import { PactV3 } from '@pact-foundation/pact';", "method: 'GET',",
        "path: '/api/v1/pets/42',", "status: 200,",
        R"(body: {"id":42,"name":"Rex","species":"dog","vaccinated":true},)",
        "provider.executeTest("}},
      {"java",
       "PetsApiPactTest.java",
       {"@PactTestFor(providerName = \"pets-api\")", "class PetsApiPactTest {", ".method(\"GET\")",
        ".path(\"/api/v1/pets/42\")", ".status(200)",
        "V4Pact getPets(PactDslWithProvider builder)"}},
      {"Golang",
       "pets_pact_test.go",
       {"package pets", "func TestGetPets(t *testing.T) {",
        R"(WithRequest("GET", "/api/v1/pets/42"))", "WillRespondWith(200,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    generate(c.file, c.language);
    auto code = read_file(m_repo / c.file);
    for (const auto& part : c.parts) EXPECT_NE(code.find(part), std::string::npos) << part;
  }
  auto result =
      run({"generate", "-c", CORVANE_EXAMPLES_DIR "/request.http", "-l", "cobol", "-o", "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("UNSUPPORTED_LANGUAGE"), std::string::npos) << result.err;
}

TEST_F(StandInCli, ReviewRecommendsChangesThatApplyCleanly) {
  // The other tests work in a plain directory, but --apply refuses to run outside a git
  // repository.
  git({"init", "-q"});
  generate("pets.pact.test.ts", "typescript");
  git({"add", "."});
  git({"commit", "-q", "-m", "generated"});

  auto review = run({"review", "--test", "pets.pact.test.ts", "--format", "json"});
  ASSERT_EQ(review.status, 0) << review.err;
  // The leading + matches a line the proposed diff adds, not one already in the file.
  EXPECT_NE(review.out.find("+      .given('the requested resource exists')"), std::string::npos)
      << review.out;
  EXPECT_NE(review.out.find("+        body: MatchersV3.like("), std::string::npos) << review.out;

  auto apply = run({"review", "--test", "pets.pact.test.ts", "--apply"});
  ASSERT_EQ(apply.status, 0) << apply.err;
  // Read back from disk to show that the edits landed together: the import gains MatchersV3, which
  // the patched body now uses, and the provider state precedes uponReceiving.
  auto patched = read_file(m_repo / "pets.pact.test.ts");
  EXPECT_NE(patched.find("import { MatchersV3, PactV3 } from '@pact-foundation/pact';\n"),
            std::string::npos);
  EXPECT_NE(patched.find("      .given('the requested resource exists')\n"
                         "      .uponReceiving("),
            std::string::npos)
      << patched;
  EXPECT_NE(patched.find(R"(        body: MatchersV3.like({"id":42,)"), std::string::npos);

  // Nothing is left to recommend but an error interaction, without a diff.
  auto again = run({"review", "--test", "pets.pact.test.ts", "--format", "json"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("\"diff\": null"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace corvane_ai::test
