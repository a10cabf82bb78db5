#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

// Options set through the environment of the real program: the variables
// reach the parser from the process, not only from a test's snapshot.
namespace corvane_ai::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Variables : public testing::Test {
 protected:
  // These three settings are applied last and override whatever the test passes. `std::nullopt`
  // removes a variable, so no configuration file named elsewhere can supply a value that the test
  // would credit to its own variables.
  RunResult run(const std::vector<std::string>& args, EnvChanges env) const {
    env["HOME"] = m_dir.path().string();
    env["XDG_CONFIG_HOME"] = std::nullopt;
    env["PACT_CONFIG_FILE"] = std::nullopt;
    return run_cli(args, {.env = env, .cwd = m_dir.path()});
  }

  TempDir m_dir;
};

TEST_F(Variables, OptionsOfEachLevelAreSetByTheirVariables) {
  m_dir.write("pets.pact.test.ts", "it('gets a pet')\n");
  // Global, command and shared options, and --test by PACT_TESTS.
  auto review = run({"review"}, {{"PACT_TESTS", "pets.pact.test.ts"},
                                 {"CORVANE_AI_DRY_RUN", "yes"},
                                 {"CORVANE_AI_LANGUAGE", "TypeScript"},
                                 {"CORVANE_AI_VERBOSE", "1"}});
  ASSERT_EQ(review.status, 0) << review.err;
  // The body holds the file's text, which shows that `PACT_TESTS` was taken as a file name. The
  // `\n` is the JSON escape, as this is a raw string.
  EXPECT_THAT(review.out, HasSubstr(R"("body": "it('gets a pet')\n",)"));
  EXPECT_THAT(review.out, HasSubstr(R"("language": "TypeScript")"));
  EXPECT_THAT(review.err, HasSubstr("DEBUG"));

  auto list = run({"config", "list"}, {{"CORVANE_AI_ENV", "1"},
                                       {"CORVANE_AI_FORMAT", "json"},
                                       {"PACT_BROKER_BASE_URL", "https://pets.example.com"}});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, StartsWith("{"));
  EXPECT_THAT(list.out, HasSubstr("https://pets.example.com"));
}

// The error has to name the variable and not the matching option, since the user never typed an
// option.
TEST_F(Variables, ABadValueStopsTheParserNamingTheVariable) {
  auto result = run({"config", "list"}, {{"CORVANE_AI_FORMAT", "xml"}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("error: invalid value 'xml' for 'CORVANE_AI_FORMAT'\n"
                                     "  [possible values: human, json, toml]\n"));
}

// Windows reads a variable's name without regard to case, so the program
// does there; elsewhere another spelling is another variable.
TEST_F(Variables, LowerCaseNamesCountOnWindowsOnly) {
  for (const auto& name : {"corvane_ai_format", "Corvane_AI_Format"}) {
    auto list = run({"config", "list"},
                    {{name, "json"}, {"pact_broker_base_url", "https://pets.example.com"}});
    ASSERT_EQ(list.status, 0) << name << ": " << list.err;
    EXPECT_EQ(list.out.starts_with("{"), k_windows) << name;
    EXPECT_EQ(list.out.find("https://pets.example.com") != std::string::npos, k_windows) << name;
  }
}

}  // namespace
}  // namespace corvane_ai::test
