// The environment every process a test starts gets: nothing of the machine's
// user, a home of its own.
#include "support/test_environment.hpp"

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/command_context.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"

namespace corvane_ai::test {
namespace {

// Splits at the first `=`, so `A=b=c` gives `A` the value `b=c`. A name that occurs twice keeps
// its last value.
std::map<std::string, std::string> as_map(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> vars;
  for (const auto& entry : entries) {
    auto eq = entry.find('=');
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return vars;
}

// Checks the name filter by itself first, then the environment built with it.
TEST(TestEnvironment, KeepsOutTheSettingsOfTheMachinesUser) {
  // The proxy names come in upper, lower and mixed case because the filter has to catch each
  // spelling.
  for (const char* name : {"PACT_BROKER_BASE_URL",
                           "PACT_BROKER_TOKEN",
                           "PACT_CONFIG_FILE",
                           "CORVANE_AI_LOG",
                           "CORVANE_NATIVE_TLS",
                           "CORVANE_AI_VERBOSE",
                           "HTTP_PROXY",
                           "https_proxy",
                           "All_Proxy",
                           "no_proxy",
                           "SSL_CERT_FILE",
                           "SSL_CLIENT_CERT",
                           "NO_COLOR",
                           "CLICOLOR",
                           "CLICOLOR_FORCE",
                           "CI",
                           "HTTP_TIMEOUT",
                           "HOME",
                           "XDG_CONFIG_HOME",
                           "XDG_DATA_DIRS",
                           "APPDATA",
                           "LOCALAPPDATA",
                           "USERPROFILE",
                           "GIT_DIR"}) {
    EXPECT_TRUE(is_kept_out(name)) << name;
  }
  // Programs need these to start and behave normally, so a filter that held back everything would
  // fail here.
  for (const char* name : {"PATH", "TERM", "LANG", "TMPDIR", "SystemRoot"}) {
    EXPECT_FALSE(is_kept_out(name)) << name;
  }
  auto vars = as_map(test_environment({}));
  // Folder variables are kept out by name yet still appear, because the environment sets them
  // afresh. The loop therefore accepts a variable if it is one of those or if the filter lets it
  // pass; the checks below prove that the fresh values point into the test process's own home.
  for (const auto& [name, value] : vars) {
    bool own = name == "HOME" || name.starts_with("XDG_") || name == "APPDATA" ||
               name == "LOCALAPPDATA" || name == "USERPROFILE";
    EXPECT_TRUE(own || !is_kept_out(name)) << name << "=" << value;
  }
  auto home = own_home().string();
  EXPECT_EQ(vars["HOME"], home);
  EXPECT_EQ(vars["USERPROFILE"], home);
  EXPECT_TRUE(std::filesystem::is_directory(home));
  // `make_preferred` gives the path the platform's separators, so the text comparison holds on
  // Windows too. `APPDATA` is expected to be the same folder.
  EXPECT_EQ(vars["XDG_CONFIG_HOME"], (own_home() / ".config").make_preferred().string());
  EXPECT_EQ(vars["APPDATA"], (own_home() / ".config").make_preferred().string());
}

// A test's own home moves the user's folders with it; what a test gives wins.
TEST(TestEnvironment, FoldersFollowTheHomeATestGives) {
  // Each entry covers one rule: `HOME` moves the folders derived from it, an explicit cache folder
  // beats the derived one, a name that is normally kept out passes when the test gives it, and
  // `std::nullopt` removes a variable.
  auto vars = as_map(test_environment({{"HOME", "/elsewhere"},
                                       {"XDG_CACHE_HOME", "/cache"},
                                       {"PACT_BROKER_TOKEN", "given"},
                                       {"PATH", std::nullopt}}));
  EXPECT_EQ(vars["HOME"], "/elsewhere");
  EXPECT_EQ(vars["XDG_CONFIG_HOME"],
            (std::filesystem::path("/elsewhere") / ".config").make_preferred().string());
  EXPECT_EQ(vars["XDG_CACHE_HOME"], "/cache");
  EXPECT_EQ(vars["PACT_BROKER_TOKEN"], "given");
  // `contains` is needed here: `vars["PATH"]` would insert an empty entry and could not tell an
  // absent variable from an empty one.
  EXPECT_FALSE(vars.contains("PATH"));
}

// What a started program sees is that environment.
TEST(TestEnvironment, StartedProgramsSeeIt) {
  if (k_windows) GTEST_SKIP() << "env is a Unix program";
  // `env` prints the variables it received, so this checks what arrives in a real child process
  // and not just the list prepared for it.
  auto result = run_process({find_program("env")}, {.env = {{"PACT_BROKER_TOKEN", "given"}}});
  ASSERT_EQ(result.status, 0) << result.err;
  std::map<std::string, std::string> seen;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    // A value with line breaks spreads over several lines, and those without `=` are skipped.
    if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(seen["HOME"], own_home().string());
  EXPECT_EQ(seen["PACT_BROKER_TOKEN"], "given");
  // `HOME` and the token above show that the output was really parsed, so the absence of these
  // names means something.
  for (const char* name : {"PACT_BROKER_BASE_URL", "CORVANE_AI_LOG", "HTTP_PROXY", "HTTPS_PROXY",
                           "http_proxy", "NO_COLOR", "CLICOLOR_FORCE"}) {
    EXPECT_FALSE(seen.contains(name)) << name;
  }
}

// A command run in this process never reads the files of the machine's user
// either: without a home of the test's, it gets the test process's own.
TEST(TestEnvironment, InProcessRunsHaveAHomeOfTheirOwn) {
  // No variables are given, so both values have to come from the defaults.
  CommandContext run({.cwd = own_home()});
  EXPECT_EQ(run.ctx.env.get("HOME"), own_home().string());
  EXPECT_EQ(run.ctx.env.get("APPDATA"), (own_home() / ".config").make_preferred().string());
  // A given `HOME` must not be replaced by the default.
  CommandContext given({.env = {{"HOME", "/elsewhere"}}, .cwd = own_home()});
  EXPECT_EQ(given.ctx.env.get("HOME"), "/elsewhere");
}

}  // namespace
}  // namespace corvane_ai::test
