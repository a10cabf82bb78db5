/*
 * Checks which log lines the program writes to standard error, in what form, and what switches
 * them on: the -v flags or the CORVANE_AI_LOG variable. A helper sends standard error to a file
 * and hands back its text; the test of an invalid filter reads the captured stream instead.
 */
#include <regex>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

// Runs corvane-ai with standard error sent to a file, as a redirect would.
struct Logged {
  RunResult result;
  std::string err;
};

Logged run_logged(const std::vector<std::string>& args, EnvChanges env = {}) {
  // The file is read while dir is still in scope, so callers get its text rather than a path.
  TempDir dir;
  auto result = run_cli(args, {.env = std::move(env), .stderr_file = dir / "err"});
  return {result, read_file(dir / "err")};
}

TEST(Logging, SilentByDefault) {
  auto run = run_logged({"version"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(Logging, VerboseShowsPlainDebugLinesInAFile) {
  auto run = run_logged({"-v", "version"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_TRUE(run.err.starts_with("DEBUG corvane-ai 1.11.2 (")) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  auto first_line = run.err.substr(0, run.err.find('\n') + 1);
  // Cuts "corvane-ai " (11 characters) from the output and "DEBUG corvane-ai " (6 + 11 = 17) from
  // the log line, leaving both at the version number. The + 1 above keeps the newline, so the
  // output must end with one too.
  EXPECT_EQ(run.result.out.substr(11), first_line.substr(17)) << "same version in both";
}

TEST(Logging, ForcedColourPaintsTheLevelBlue) {
  auto run = run_logged({"version", "-v"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_TRUE(run.err.starts_with("\x1b[34mDEBUG\x1b[39m corvane-ai 1.11.2 (")) << run.err;
}

TEST(Logging, VariableReplacesTheVerboseFilter) {
  EXPECT_EQ(run_logged({"-v", "version"}, {{"CORVANE_AI_LOG", "warn"}}).err, "");
  auto run = run_logged({"version"}, {{"CORVANE_AI_LOG", "corvane_ai=debug"}});
  EXPECT_TRUE(run.err.starts_with("DEBUG corvane-ai 1.11.2 (")) << run.err;
}

TEST(Logging, InvalidDirectiveFailsEveryCommand) {
  for (const auto& command : {"version", "status"}) {
    auto result = run_cli({command}, {.env = {{"CORVANE_AI_LOG", "corvane_ai=nosuchlevel"}}});
    EXPECT_EQ(result.status, 1) << command;
    // The version command prints its text on a good run, so empty output shows that the filter is
    // checked first.
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(result.err,
              "ERROR: Invalid log filter directives in "
              "CORVANE_AI_LOG\n"
              "ERROR: invalid filter directive "
              "'corvane_ai=nosuchlevel': 'nosuchlevel' is not a level (trace, debug, info, warn, "
              "error or off)\n")
        << command;
  }
}

TEST(Logging, TwoVerboseFlagsDrawTheRunSpanAsATree) {
  auto run = run_logged({"-vv", "version"});
  EXPECT_EQ(run.result.status, 0);
  std::regex tree(
      " *[0-9]+\\.[0-9]{3}s  INFO corvane_ai::run\n"
      " *[0-9]+\\.[0-9]{3}s   DEBUG corvane_ai: corvane-ai 1\\.11\\.2 \\(.*\\)\n");
  // match_continuous ties the match to the start of the text, but more lines may follow the two.
  EXPECT_TRUE(std::regex_search(run.err, tree, std::regex_constants::match_continuous)) << run.err;
}

}  // namespace
}  // namespace corvane_ai::test
