#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/git.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

// review --format sarif and --format github: the recommendations as findings
// on the reviewed file, read as CI services read them.
namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* k_review = "/api/ai/review";
constexpr const char* k_patch = "/api/ai/patch";
constexpr const char* k_test_body = "test('gets users', () => {});\n";

// Changes after context lines (a blank one trimmed to nothing), an insertion,
// a message with what GitHub and terminals act on, nothing at all, and a diff
// without a hunk.
constexpr const char* k_findings = R"({"recommendations":[
  {"recommendation":"Use a matcher",
   "diff":"--- a/api.test.ts\n+++ b/api.test.ts\n@@ -3,5 +3,5 @@\n import x;\n\n-old\n+new\n end\n"},
  {"recommendation":"Add a state","diff":"@@ -7,2 +7,3 @@\n a\n+given('a user')\n b\n"},
  {"recommendation":"50% done\r\nnext\nline \u001b[31mred\u202e\t.","diff":"@@ -1 +1 @@\n-x\n+y"},
  {"recommendation":null,"diff":null},
  {"recommendation":"No hunk","diff":"not a diff"}]})";

// What each result of k_findings holds: its message and line.
struct Expected {
  std::string message;
  std::optional<int> line;
};
const std::vector<Expected> k_expected = {
    {"Use a matcher", 5},
    {"Add a state", 8},
    {"50% done\r\nnext\nline \x1b[31mred\u202e\t.", 1},
    {"<No recommendation available>", std::nullopt},
    {"No hunk", std::nullopt},
};

// The packages of tests/support/sarif_schema.mjs: CORVANE_CONFORMANCE_DIR in
// the environment, or the folder the build was configured with.
fs::path modules_dir() {
  if (const char* dir = std::getenv("CORVANE_CONFORMANCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return CORVANE_CONFORMANCE_DIR;
}

// A project under Git with a home of its own and the fake service; a folder
// beside it that no repository holds.
class Findings : public ::testing::Test {
 protected:
  Findings() {
    fs::create_directories(m_home);
    m_env = m_fake.cli_env();
    m_env["HOME"] = m_home.string();
    m_env["GIT_CONFIG_NOSYSTEM"] = "1";
    m_env["GIT_CONFIG_GLOBAL"] = "/dev/null";
    m_env["XDG_CONFIG_HOME"] = std::nullopt;
  }

  void SetUp() override {
    m_dir.write("repo/api.test.ts", k_test_body);
    m_dir.write("repo/sub/x.spec.ts", k_test_body);
    m_dir.write("loose/api.test.ts", k_test_body);
    m_fake.job("POST", k_review, k_findings);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"init", "-q"}, {"add", "."}, {"commit", "-q", "-m", "tests"}}) {
      auto result = run_git(args, {.env = m_env, .cwd = m_dir / "repo"});
      ASSERT_EQ(result.status, 0) << result.err;
    }
  }

  // A review of `test` from the folder `cwd` of the temporary directory.
  RunResult review(const std::string& cwd, const std::string& test, const std::string& format,
                   const std::vector<std::string>& more = {}, const EnvChanges& env = {}) {
    std::vector<std::string> args = {"review", "--test", test, "--format", format};
    args.insert(args.end(), more.begin(), more.end());
    auto changes = m_env;
    for (const auto& [name, value] : env) changes[name] = value;
    return run_cli(args, {.env = changes, .cwd = m_dir / cwd});
  }

  TempDir m_dir;
  fs::path m_home = m_dir / "home";
  FakeService m_fake;
  EnvChanges m_env;
};

// The file URI of an absolute path, percent-encoded as the log writes it.
std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  auto text = shown_path(path);
  if (!text.starts_with('/')) uri += '/';
  for (char c : text) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  return uri;
}

TEST_F(Findings, SarifLocatesEachRecommendation) {
  m_dir.write("repo/sub/a b%\u00e9.ts", k_test_body);
  auto absolute = fs::canonical(m_dir / "loose" / "api.test.ts");
  struct Case {
    std::string cwd;
    std::string test;
    std::string uri;
    bool from_root;
  };
  const std::vector<Case> cases = {
      {"repo", "api.test.ts", "api.test.ts", true},
      // From the repository's root, not from the working directory; an
      // untracked file is in the working tree too.
      {"repo/sub", "@x.spec.ts", "sub/x.spec.ts", true},
      {"repo", "sub/a b%\u00e9.ts", "sub/a%20b%25%C3%A9.ts", true},
      // No repository: relative to the working directory, or absolute.
      {"loose", "api.test.ts", "api.test.ts", false},
      {"home", absolute.string(), file_uri(absolute), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    auto result = review(c.cwd, c.test, "sarif");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(result.out.ends_with("}\n"));
    auto log = json::parse(result.out);
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_EQ(log["runs"].size(), 1u);
    const auto& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "corvane-ai");
    EXPECT_EQ(run["tool"]["driver"]["rules"][0]["id"], "pact-review");
    ASSERT_EQ(run["results"].size(), k_expected.size());
    for (std::size_t i = 0; i < k_expected.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& result = run["results"][i];
      EXPECT_EQ(result["ruleId"], "pact-review");
      EXPECT_EQ(result["level"], "warning");
      EXPECT_EQ(result["message"]["text"], k_expected[i].message);
      ASSERT_EQ(result["locations"].size(), 1u);
      const auto& physical = result["locations"][0]["physicalLocation"];
      EXPECT_EQ(physical["artifactLocation"]["uri"], c.uri);
      EXPECT_EQ(physical["artifactLocation"].value("uriBaseId", ""),
                c.from_root ? "%SRCROOT%" : "");
      if (k_expected[i].line) {
        EXPECT_EQ(physical["region"], json({{"startLine", *k_expected[i].line}}));
      } else {
        EXPECT_FALSE(physical.contains("region"));
      }
    }
  }
  // No escape reaches standard output raw.
  auto result = review("repo", "api.test.ts", "sarif");
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_NE(result.out.find("\\u001b[31mred\\u202e"), std::string::npos);
}

TEST_F(Findings, GithubWritesOneEscapedCommandEach) {
  const std::string messages[] = {
      "title=Recommendation 1::Use a matcher\n",
      "title=Recommendation 2::Add a state\n",
      "title=Recommendation 3::50%25 done%0D%0Anext%0Aline %1B[31mred%E2%80%AE%09.\n",
      "title=Recommendation 4::<No recommendation available>\n",
      "title=Recommendation 5::No hunk\n",
  };
  auto commands = [&](const std::string& file) {
    return "::warning file=" + file + ",line=5," + messages[0] + "::warning file=" + file +
           ",line=8," + messages[1] + "::warning file=" + file + ",line=1," + messages[2] +
           "::warning file=" + file + "," + messages[3] + "::warning file=" + file + "," +
           messages[4];
  };
  struct Case {
    std::string cwd;
    std::string test;
    std::string file;
  };
  std::vector<Case> cases = {
      {"repo/sub", "x.spec.ts", "sub/x.spec.ts"},
      {"loose", "api.test.ts", "api.test.ts"},
  };
  if (!k_windows) {
    // Windows names take neither.
    m_dir.write("repo/sub/a,b:c%.ts", k_test_body);
    cases.push_back({"repo", "sub/a,b:c%.ts", "sub/a%2Cb%3Ac%25.ts"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    auto result = review(c.cwd, c.test, "github");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, commands(c.file));
  }
}

// Whatever the review found and whether or not it was applied, standard
// output holds the findings alone, as the other formats' documents.
TEST_F(Findings, StandardOutputHoldsTheFindingsAlone) {
  const std::string heading = "\n\U0001F50D Review Completed - 5 recommendations found:\n\n";
  FakeService none;
  none.job("POST", k_review, R"({"recommendations":[]})");
  m_fake.job("POST", k_patch, R"({"body":"patched\n"})");
  for (const char* format : {"sarif", "github"}) {
    SCOPED_TRACE(format);
    auto plain = review("repo", "api.test.ts", format);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find(heading), std::string::npos) << plain.err;

    auto applied = review("repo", "api.test.ts", format, {"--apply", "--allow-dirty"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, plain.out);
    EXPECT_NE(applied.err.find("\u2705 Successfully applied all the above recommendations.\n"),
              std::string::npos)
        << applied.err;
    EXPECT_EQ(read_file(m_dir / "repo" / "api.test.ts"), "patched\n");

    auto quiet = review("repo", "api.test.ts", format, {"-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");

    auto empty = review("repo", "api.test.ts", format, {}, none.cli_env());
    ASSERT_EQ(empty.status, 0) << empty.err;
    if (std::string(format) == "github") {
      EXPECT_EQ(empty.out, "");
    } else {
      EXPECT_EQ(json::parse(empty.out)["runs"][0]["results"], json::array());
    }
  }
}

// The logs of every kind of recommendation, in a repository and outside one
// and with none at all, checked by a JSON schema validator against the SARIF
// 2.1.0 schema.
TEST_F(Findings, SarifMatchesTheSchema) {
  auto node = find_program("node");
  auto script = fs::path(__FILE__).parent_path() / "../support/sarif_schema.mjs";
  for (const char* package : {"@microsoft/jest-sarif", "ajv-draft-04", "ajv-formats"}) {
    auto file = modules_dir() / package / "package.json";
    if (fs::exists(node) && fs::exists(file)) continue;
    if (std::getenv("CORVANE_REQUIRE_CONFORMANCE") != nullptr) {
      FAIL() << "node or " << file << " is missing: run scripts/install-deps.sh";
    }
    GTEST_SKIP() << "node or " << file << " is missing";
  }
  FakeService none;
  none.job("POST", k_review, R"({"recommendations":[]})");
  auto absolute = fs::canonical(m_dir / "loose" / "api.test.ts").string();
  std::vector<std::string> argv = {node, script.string(), modules_dir().string()};
  for (const auto& [cwd, test, env] : std::vector<std::tuple<std::string, std::string, EnvChanges>>{
           {"repo", "api.test.ts", {}},
           {"home", absolute, {}},
           {"loose", "api.test.ts", none.cli_env()}}) {
    auto result = review(cwd, test, "sarif", {}, env);
    ASSERT_EQ(result.status, 0) << result.err;
    argv.push_back(
        m_dir.write("logs/" + std::to_string(argv.size()) + ".sarif", result.out).string());
  }
  auto checked = run_process(argv);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

}  // namespace
}  // namespace corvane_ai::test
