/*
 * Runs the command line tool through `run_cli` and checks its exit status, stdout and stderr. Help
 * and version requests must end with 0 and leave stderr empty, while usage errors end with 2 and
 * leave stdout empty. Larger groups of cases are tables of arguments and expected text, compared
 * by prefix or substring, so wording beyond the quoted part may change. The version number is
 * spelled out in several expectations, which have to follow a new release.
 */
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Cli, NoArgumentsPrintsHelpOnStderrWithStatus2) {
  TempDir home;
  // A broken configuration file shows that nothing is read before the help.
  home.write(".config/pact/config.toml", "not [valid toml");
  // HOME is the directory just written to, so a run that did read its configuration would meet the
  // broken file.
  auto result = run_cli({}, {.env = {{"HOME", home.path().string()}}, .cwd = home.path()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "Usage: corvane-ai [OPTIONS] <COMMAND>")) << result.err;
  // Usage errors also end with 2 and print a usage line; this headline is what shows that the help
  // was printed.
  EXPECT_TRUE(contains(result.err, "Corvane's AI tool")) << result.err;
}

TEST(Cli, HelpAndVersionGoToStdoutWithStatus0) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The opening words tell the two forms of help apart: -h starts with the short headline, --help
  // and the help subcommand with the long one. For status both start alike, so those rows reach
  // into the next paragraph. A subcommand's version line joins its name to the program's with a
  // hyphen.
  const std::vector<Case> cases = {
      {{"-h"}, "Corvane's AI tool\n\nUsage: corvane-ai [OPTIONS] <COMMAND>\n"},
      {{"--help"}, "Corvane AI CLI\n\nCommand line interface for Corvane's AI assistant"},
      {{"help"}, "Corvane AI CLI\n\n"},
      {{"help", "status"}, "Check AI feature access and credits\n\nThis command allows"},
      {{"status", "-h"}, "Check AI feature access and credits\n\nUsage: corvane-ai status"},
      {{"-q", "review", "--help"}, "Pact Review\n\nReview one or more pacts"},
      {{"-V"}, "corvane-ai 1.11.2 ("},
      {{"--version"}, "corvane-ai 1.11.2 ("},
      {{"generate", "--version"}, "corvane-ai-generate 1.11.2 ("},
      {{"config", "-V"}, "corvane-ai-config 1.11.2 ("},
      // Help and version answer before any other problem is noticed.
      {{"--color", "bad", "-h"}, "Corvane's AI tool\n"},
      {{"-q", "-v", "-V"}, "corvane-ai 1.11.2 ("},
  };
  for (const auto& c : cases) {
    // A failed EXPECT does not end the loop, so each check prints the arguments to show which row
    // failed.
    auto result = run_cli(c.args);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(c.args);
    EXPECT_THAT(result.out, StartsWith(c.expected)) << testing::PrintToString(c.args);
    EXPECT_EQ(result.err, "") << testing::PrintToString(c.args);
  }
}

TEST(Cli, VersionLineMatchesVersionSubcommand) {
  auto flag = run_cli({"--version"});
  auto command = run_cli({"version"});
  EXPECT_EQ(flag.out, command.out);
  EXPECT_EQ(command.status, 0);
  // "corvane-ai 1.11.2 (<7 hex> YYYY-MM-DD)"
  EXPECT_TRUE(std::regex_match(
      command.out,
      std::regex(R"(corvane-ai 1\.11\.2 \([0-9a-f]{7}( [0-9]{4}-[0-9]{2}-[0-9]{2})?\)\n)")))
      << command.out;
}

TEST(Cli, HelpListsSubcommandsInOrderAndGlobalOptions) {
  auto help = run_cli({"-h"}).out;
  std::vector<std::string> lines = {
      "  generate  Pact generation\n", "  config    Configuration management\n",
      "  status    Check AI feature access and credits\n", "  version   Version information\n",
      "  review    Pact Review\n"};
  // Each search starts where the previous line was found, so a line that is present but out of
  // order is not found.
  std::size_t at = 0;
  for (const auto& line : lines) {
    auto found = help.find(line, at);
    // ASSERT rather than EXPECT, because the next search would otherwise start from `npos`.
    ASSERT_NE(found, std::string::npos) << line << help;
    at = found;
  }
  EXPECT_TRUE(contains(help, "\nGlobal options:\n"));
  EXPECT_TRUE(contains(help, "Do not print any output to stdout"));
  EXPECT_FALSE(contains(help, "--no-native-tls"));
  // Global options show in every subcommand's help too.
  EXPECT_TRUE(contains(run_cli({"status", "-h"}).out, "--config-file <CONFIG_FILE>"));
  auto long_help = run_cli({"--help"}).out;
  EXPECT_TRUE(contains(long_help, "CORVANE_AI_LOG"));
  EXPECT_TRUE(contains(long_help, "Enables colored output regardless of the detected environment"));
}

TEST(Cli, UsageErrorsGoToStderrWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;
  };
  // "Always" fails because the values of --color are matched by case. The -q and -v conflict is
  // tried before and after the subcommand, in short and long form. An unknown word at the top
  // level is an unrecognized subcommand, but after config it is an unexpected argument, though
  // both get a suggestion. CORVANE_NATIVE_TLS shows that a bad environment value is refused like a
  // bad option.
  const std::vector<Case> cases = {
      {{"-q"}, {}, "requires a subcommand"},
      {{"nosuch"}, {}, "unrecognized subcommand 'nosuch'"},
      {{"version", "--nosuch"}, {}, "'--nosuch'"},
      {{"-q", "-v", "status"}, {}, "cannot be used with"},
      {{"status", "-q", "--verbose"}, {}, "cannot be used with"},
      {{"--color", "Always", "version"}, {}, "[possible values: auto, always, never]"},
      {{"--color"}, {}, "a value is required for '--color <COLOR_CHOICE>'"},
      {{"version"}, {{"CORVANE_NATIVE_TLS", "maybe"}}, "value was not a boolean"},
      {{"version", "extra"}, {}, "unexpected argument 'extra'"},
      {{"help", "nosuch"}, {}, "unrecognized subcommand 'nosuch'"},
      {{"-v"}, {}, "\n  [subcommands: generate, config, status, version, review, help]\n"},
      {{"stat"}, {}, "'stat'\n\n  tip: a similar subcommand exists: 'status'\n"},
      {{"help", "revew"}, {}, "tip: a similar subcommand exists: 'review'"},
      {{"status", "--quite"}, {}, "'--quite' found\n\n  tip: a similar argument exists: '--quiet'"},
      // The first word refused is named, not a value given after it.
      {{"status", "--formt", "json"},
       {},
       "error: unexpected argument '--formt' found\n\n"
       "  tip: a similar argument exists: '--format'\n\nUsage: corvane-ai status [OPTIONS]\n"},
      {{"revew", "--test", "x.ts"},
       {},
       "error: unrecognized subcommand 'revew'\n\n  tip: a similar subcommand exists: "
       "'review'\n\n"},
      {{"config", "sett", "k", "v"},
       {},
       "error: unexpected argument 'sett' found\n\n  tip: a similar subcommand exists: 'set'\n\n"},
      {{"review"}, {}, "not provided:\n  --test <PACT_TESTS>\n"},
      {{"generate", "--openapi", "api.yaml"}, {}, "not provided:\n  --endpoint <ENDPOINT>\n"},
  };
  for (const auto& c : cases) {
    auto result = run_cli(c.args, {.env = c.env});
    EXPECT_EQ(result.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(c.args);
    EXPECT_THAT(result.err, StartsWith("error: ")) << testing::PrintToString(c.args);
    // The message may sit anywhere after the "error: " prefix, which lets a row quote only a
    // suggestion or a list of missing arguments.
    EXPECT_THAT(result.err, HasSubstr(c.message)) << testing::PrintToString(c.args);
    EXPECT_THAT(result.err, HasSubstr("Usage: corvane-ai")) << testing::PrintToString(c.args);
  }
}

TEST(Cli, UsageErrorsMarkWrongAndValidValuesWhenColoured) {
  // The output is captured rather than shown on a terminal, and the --color value is itself the
  // mistake, so the environment variable has to ask for colour.
  auto result = run_cli({"--color", "Always", "version"}, {.env = {{"CLICOLOR_FORCE", "1"}}});
  EXPECT_EQ(result.status, 2);
  // The wrong value is bold red, the option green, and a valid value bold, underlined and green,
  // each closed by a reset. The comparison ends after the first valid value.
  EXPECT_THAT(result.err, StartsWith("\x1b[1m\x1b[31merror:\x1b[0m invalid value "
                                     "'\x1b[1m\x1b[31mAlways\x1b[0m' for "
                                     "'\x1b[32m--color <COLOR_CHOICE>\x1b[0m'\n"
                                     "  [possible values: \x1b[1m\x1b[4m\x1b[32mauto\x1b[0m, "));
}

// This test does not create team.toml: help shows the variable's text as it stands.
TEST(Cli, HelpShowsTheValueOfAFallbackVariable) {
  auto help = run_cli({"-h"}, {.env = {{"PACT_CONFIG_FILE", "team.toml"}}}).out;
  EXPECT_THAT(help, HasSubstr("Configuration file [env: PACT_CONFIG_FILE=team.toml]\n"));
}

// The flag and the subcommand print the same line but differ here: --version answers before the
// bad value is noticed, while the version subcommand is refused with 2.
TEST(Cli, BadNativeTlsWordStillAllowsHelpAndVersion) {
  RunOptions options{.env = {{"CORVANE_NATIVE_TLS", "maybe"}}};
  EXPECT_EQ(run_cli({"--version"}, options).status, 0);
  EXPECT_EQ(run_cli({"version", "--help"}, options).status, 0);
  EXPECT_EQ(run_cli({"version"}, options).status, 2);
}

}  // namespace
}  // namespace corvane_ai::test
