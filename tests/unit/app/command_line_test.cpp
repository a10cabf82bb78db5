/*
 * Checks the way from command-line words to global settings, and the text shown when something
 * fails. parse_globals and parse_exit hand a word list and an explicit environment to parse_cli
 * and unwrap one side of its result, recording a test failure if the other side came back. One
 * table then pins the UsageError record each mistake produces, and a second, built by hand without
 * the parser, pins the wording and colours describe gives such records. Further tests cover
 * reports of nested errors with their hints, and how settings_from and apply_global_args turn
 * GlobalArgs into settings and configuration.
 */
#include <optional>
#include <ostream>
#include <regex>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/program.hpp"
#include "app/run.hpp"
#include "config/config.hpp"
#include "error.hpp"
#include "support/memory_sink.hpp"

namespace corvane_ai::grammar {

// A failed comparison shows the parts, not the bytes.
void PrintTo(const UsageError& error, std::ostream* out) {
  *out << "{kind " << static_cast<int>(error.kind) << ", word '" << error.word << "', option '"
       << error.option << "', reason '" << error.reason << "', accepted "
       << testing::PrintToString(error.accepted);
  // The tip is optional and must not be dereferenced when unset; leaving it out also shows a
  // reader that there was none.
  if (error.tip) *out << ", tip " << error.tip->noun << " '" << error.tip->name << "'";
  *out << "}";
}

}  // namespace corvane_ai::grammar

namespace corvane_ai {
namespace {

// No variable set unless the test gives some.
GlobalArgs parse_globals(std::vector<std::string> args,
                         system::Environment env = system::Environment::of({})) {
  // parse_cli takes the program's name as its first word, as in argv, so tests list only what
  // follows it.
  args.insert(args.begin(), "corvane-ai");
  auto result = parse_cli(args, std::move(env));
  if (auto* exit = std::get_if<ParseExit>(&result)) {
    ADD_FAILURE() << "parse failed with " << exit->status << ": " << exit->err;
    // The failure recorded above does not stop the test: the caller goes on with default
    // arguments, so later expectations may fail as a consequence.
    return {};
  }
  return std::get<Cli>(result).global;
}

// The counterpart of parse_globals for command lines that must be refused: it returns a copy of
// the exit, with its status, text and error record. If parsing succeeds, a failure is recorded and
// a default exit is returned.
ParseExit parse_exit(std::vector<std::string> args,
                     system::Environment env = system::Environment::of({})) {
  args.insert(args.begin(), "corvane-ai");
  auto result = parse_cli(args, std::move(env));
  if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
  ADD_FAILURE() << "parse unexpectedly succeeded";
  return {};
}

class CliParse : public ::testing::Test {};

TEST_F(CliParse, GlobalOptionsWorkBeforeAndAfterTheSubcommand) {
  // The same words on either side of "status" must give the same result, so one loop checks both.
  auto before = parse_globals({"-q", "--no-progress", "--color", "never", "status"});
  auto after = parse_globals({"status", "-q", "--no-progress", "--color", "never"});
  for (const auto& args : {before, after}) {
    EXPECT_TRUE(args.quiet);
    EXPECT_TRUE(args.no_progress);
    EXPECT_EQ(args.color, ColorChoice::Never);
  }
}

TEST_F(CliParse, VerboseCounts) {
  EXPECT_EQ(parse_globals({"version"}).verbose, 0);
  EXPECT_EQ(parse_globals({"-vv", "version"}).verbose, 2);
  // Occurrences add up across both sides of the subcommand and across spellings: one before, then
  // a short and a long one after, make 3.
  EXPECT_EQ(parse_globals({"-v", "version", "-v", "--verbose"}).verbose, 3);
  // The count stops at 255 instead of wrapping: 300 occurrences in an eight-bit counter would
  // otherwise come out as 300 - 256 = 44.
  std::vector<std::string> many(300, "-v");
  many.push_back("version");
  EXPECT_EQ(parse_globals(many).verbose, 255);
}

// The two flags cancel each other by position, and the subcommand between them makes no
// difference. Both fields are checked because the losing flag must be cleared, not merely
// outvoted.
TEST_F(CliParse, LaterTlsFlagWins) {
  auto off = parse_globals({"--native-tls", "version", "--no-native-tls"});
  EXPECT_FALSE(off.native_tls);
  EXPECT_TRUE(off.no_native_tls);
  auto on = parse_globals({"--no-native-tls", "--native-tls", "version"});
  EXPECT_TRUE(on.native_tls);
  EXPECT_FALSE(on.no_native_tls);
}

TEST_F(CliParse, NativeTlsEnvironmentWords) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Words, single letters and digits are accepted, and capitals do not matter in the forms tried
  // here.
  for (auto [value, expected] :
       {Case{"TRUE", true}, Case{"y", true}, Case{"On", true}, Case{"1", true}, Case{"no", false},
        Case{"F", false}, Case{"off", false}, Case{"0", false}}) {
    auto env = system::Environment::of({{"CORVANE_NATIVE_TLS", value}});
    EXPECT_EQ(parse_globals({"version"}, env).native_tls, expected) << value;
  }
  // A variable that is set but empty is refused, not treated as unset, and a number other than 0
  // or 1 does not count as true.
  for (const char* bad : {"maybe", "", "2", "enable"}) {
    auto exit = parse_exit({"version"}, system::Environment::of({{"CORVANE_NATIVE_TLS", bad}}));
    EXPECT_EQ(exit.status, 2) << bad;
    EXPECT_NE(exit.err.find("value was not a boolean"), std::string::npos) << exit.err;
  }
}

TEST_F(CliParse, EnvironmentTlsDoesNotOverrideTheCommandLine) {
  auto args = parse_globals({"--no-native-tls", "version"},
                            system::Environment::of({{"CORVANE_NATIVE_TLS", "1"}}));
  // The variable fills native_tls without clearing the opposite flag, so both are true here,
  // unlike with two flags on the command line. The conflict is settled later: apply_global_args
  // gives no_native_tls precedence, which NativeTlsFlagsOnTheConfiguration checks with its last
  // case.
  EXPECT_TRUE(args.native_tls);
  EXPECT_TRUE(args.no_native_tls);
  EXPECT_TRUE(parse_globals({"--native-tls", "version"},
                            system::Environment::of({{"CORVANE_NATIVE_TLS", "false"}}))
                  .native_tls);
}

TEST_F(CliParse, ConfigFileFromOptionOrEnvironment) {
  EXPECT_EQ(parse_globals({"version"}).config_file, std::nullopt);
  auto env = system::Environment::of({{"PACT_CONFIG_FILE", "env.toml"}});
  auto from_env = parse_globals({"version"}, env);
  EXPECT_EQ(from_env.config_file, std::filesystem::path("env.toml"));
  // The path alone does not tell where it came from. This flag does: it is true only when the
  // option itself named the file, and the option also wins over the variable.
  EXPECT_FALSE(from_env.config_file_named);
  auto named = parse_globals({"--config-file", "cli.toml", "version"}, env);
  EXPECT_EQ(named.config_file, std::filesystem::path("cli.toml"));
  EXPECT_TRUE(named.config_file_named);
}

TEST_F(CliParse, RejectsValuesGivenToFlagsAndAnEmptyConfigFile) {
  struct Case {
    std::vector<std::string> args;
    // A fragment looked for in the error text, not the complete message.
    std::string message;
  };
  // A flag refuses any joined value, even one that reads like a sensible boolean such as "false"
  // or "0", and does so on both sides of the subcommand. The last case shows that an empty word
  // after --config-file counts as no value.
  for (const auto& c : std::vector<Case>{
           {{"--quiet=false", "version"}, "unexpected value 'false' for '--quiet'"},
           {{"version", "--verbose=3"}, "unexpected value '3' for '--verbose'"},
           {{"--native-tls=0", "version"}, "unexpected value '0' for '--native-tls'"},
           {{"--no-progress=no", "version"}, "unexpected value 'no' for '--no-progress'"},
           {{"--config-file", "", "version"}, "a value is required for '--config-file"},
       }) {
    auto exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, 2) << c.args.front();
    EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
  }
}

TEST_F(CliParse, UsageErrorsNameTheFirstWordRefusedAndWhatWouldDo) {
  using Kind = grammar::UsageError::Kind;
  using Tip = grammar::UsageError::Tip;
  struct Case {
    std::vector<std::string> args;
    // Parts that a case does not name keep the defaults of UsageError.
    grammar::UsageError expected;
  };
  // The kind does not always follow the tip: "config sett" is an unknown argument although its tip
  // is a subcommand, whereas "revew" and "help config sett" are unknown subcommands. In a
  // conflict, word is the later option and option the earlier one, so "--env --local" blames
  // --local. Options that take a value are named with their placeholder, as in "--format
  // <FORMAT>", but flags are not.
  const std::vector<Case> cases = {
      // A mistyped word is the one reported, not the value after it.
      {{"status", "--formt", "json"},
       {.kind = Kind::UnknownArgument, .word = "--formt", .tip = Tip{"argument", "--format"}}},
      {{"revew", "--test", "x.ts"},
       {.kind = Kind::UnknownSubcommand, .word = "revew", .tip = Tip{"subcommand", "review"}}},
      {{"config", "sett", "k", "v"},
       {.kind = Kind::UnknownArgument, .word = "sett", .tip = Tip{"subcommand", "set"}}},
      {{"help", "config", "sett"},
       {.kind = Kind::UnknownSubcommand, .word = "sett", .tip = Tip{"subcommand", "set"}}},
      // No tip without a close name.
      {{"version", "extra", "more"}, {.kind = Kind::UnknownArgument, .word = "extra"}},
      {{"x", "--", "y"}, {.kind = Kind::UnknownSubcommand, .word = "x"}},
      // The "--" that ends the options is no mistake.
      {{"--", "nosuch"}, {.kind = Kind::UnknownSubcommand, .word = "nosuch"}},
      {{"-q"},
       {.kind = Kind::MissingSubcommand,
        .word = "corvane-ai",
        .accepted = {"generate", "config", "status", "version", "review", "help"}}},
      {{"config", "--local"}, {.kind = Kind::MissingSubcommand, .word = "corvane-ai config"}},
      {{"review", "--dry-run"}, {.kind = Kind::MissingArgument, .option = "--test <PACT_TESTS>"}},
      {{"config", "get"}, {.kind = Kind::MissingArgument, .option = "<KEY>"}},
      {{"generate", "--request", "x"},
       {.kind = Kind::MissingArgument, .option = "--response <RESPONSE>"}},
      {{"status", "--format"}, {.kind = Kind::MissingValue, .option = "--format <FORMAT>"}},
      // Of a cluster of short options, the last is the one left without a value.
      {{"generate", "-ql"}, {.kind = Kind::MissingValue, .option = "--language <LANGUAGE>"}},
      {{"version", "--verbose=3"},
       {.kind = Kind::UnexpectedValue, .word = "3", .option = "--verbose"}},
      {{"config", "--env", "--local", "get", "x"},
       {.kind = Kind::Conflict, .word = "--local", .option = "--env"}},
      {{"status", "--format", "json", "--format", "toml"},
       {.kind = Kind::Repeated, .option = "--format <FORMAT>"}},
      {{"--color", "Always", "version"},
       {.kind = Kind::InvalidValue,
        .word = "Always",
        .option = "--color <COLOR_CHOICE>",
        .accepted = {"auto", "always", "never"}}},
      {{"completion", "tcsh"},
       {.kind = Kind::InvalidValue,
        .word = "tcsh",
        .option = "<SHELL>",
        .accepted = {"bash", "zsh", "fish", "powershell"}}},
      {{"config", "set", "key", "\xff"}, {.kind = Kind::InvalidUtf8, .option = "<VALUE>"}},
  };
  for (const auto& c : cases) {
    auto exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, 2) << testing::PrintToString(c.args);
    // The record is compared instead of the printed text, so a change of wording does not break
    // this table. PrintTo above makes a mismatch readable.
    EXPECT_EQ(exit.error, c.expected) << testing::PrintToString(c.args);
  }
}

// Styles as the terminal writes them.
std::string invalid(const std::string& text) { return "\x1b[1m\x1b[31m" + text + "\x1b[0m"; }
// Plain green marks the option a message is about.
std::string literal(const std::string& text) { return "\x1b[32m" + text + "\x1b[0m"; }
// Bold, underlined green marks what would be accepted or is still needed: a suggested name, a
// possible value, a missing argument. The comparison is by bytes, so the order of the sequences
// matters.
std::string valid(const std::string& text) { return "\x1b[1m\x1b[4m\x1b[32m" + text + "\x1b[0m"; }

TEST(UsageErrorReport, StylesEachPartByWhatItIs) {
  using Kind = grammar::UsageError::Kind;
  struct Case {
    grammar::UsageError error;
    // The text with styles on; the plain text is derived from it below and so is not listed
    // separately.
    std::string styled;
  };
  // A reason is used in different ways: after an invalid value it follows a colon, in a conflict
  // without a word it names the other party unquoted, and in the last case, where nothing else is
  // set, it is the whole message.
  const std::vector<Case> cases = {
      {{.kind = Kind::UnknownArgument,
        .word = "--formt",
        .tip = grammar::UsageError::Tip{"argument", "--format"}},
       "unexpected argument '" + invalid("--formt") +
           "' found\n\n  tip: a similar argument exists: '" + valid("--format") + "'"},
      // Quotes in what was typed are part of it.
      {{.kind = Kind::InvalidValue,
        .word = "@it's",
        .option = "--instructions <ADDITIONAL_INSTRUCTIONS>",
        .reason = "the 'reason'"},
       "invalid value '" + invalid("@it's") + "' for '" +
           literal("--instructions <ADDITIONAL_INSTRUCTIONS>") + "': the 'reason'"},
      {{.kind = Kind::InvalidValue,
        .word = "xml",
        .option = "--format <FORMAT>",
        .accepted = {"human", "json"}},
       "invalid value '" + invalid("xml") + "' for '" + literal("--format <FORMAT>") +
           "'\n  [possible values: " + valid("human") + ", " + valid("json") + "]"},
      {{.kind = Kind::MissingSubcommand, .word = "corvane-ai", .accepted = {"generate", "help"}},
       "'" + invalid("corvane-ai") + "' requires a subcommand but one was not provided\n" +
           "  [subcommands: " + valid("generate") + ", " + valid("help") + "]"},
      {{.kind = Kind::MissingArgument, .option = "--test <PACT_TESTS>"},
       "the following required arguments were not provided:\n  " + valid("--test <PACT_TESTS>")},
      {{.kind = Kind::UnexpectedValue, .word = "false", .option = "--quiet"},
       "unexpected value '" + invalid("false") + "' for '" + literal("--quiet") +
           "' found; no more were expected"},
      {{.kind = Kind::Conflict, .option = "--dry-run", .reason = "the generate subcommands"},
       "the argument '" + invalid("--dry-run") + "' cannot be used with the generate subcommands"},
      {{.reason = "Invalid value for --request: Could not open 'a': gone"},
       "Invalid value for --request: Could not open 'a': gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grammar::describe(c.error, terminal::Styles{true}), c.styled);
    // Removing the escape sequences must give exactly the unstyled text, so styling can add colour
    // but never change wording. The pattern matches sequences with a single number, which is why
    // the helpers write bold and red as two sequences; a combined "1;31" would be left in place.
    EXPECT_EQ(grammar::describe(c.error, terminal::Styles{false}),
              std::regex_replace(c.styled, std::regex("\x1b\\[[0-9]+m"), ""));
  }
}

TEST_F(CliParse, UsageLineNamesTheProgramWithoutItsFolderOrExeSuffix) {
  // The suffix is dropped in capitals too, and an empty program name falls back to "corvane-ai".
  for (const std::string arg0 : {"/opt/tools/corvane-ai", "/opt/tools/corvane-ai.EXE", ""}) {
    // With nothing after the program's name the subcommand is missing, which is a simple way to
    // get an error that carries the usage line.
    auto result = parse_cli({arg0}, system::Environment::of({}));
    auto* exit = std::get_if<ParseExit>(&result);
    // The pointer is dereferenced next, so a successful parse has to end the test here.
    ASSERT_NE(exit, nullptr) << arg0;
    EXPECT_NE(exit->err.find("Usage: corvane-ai [OPTIONS] <COMMAND>"), std::string::npos)
        << arg0 << ": " << exit->err;
  }
}

TEST_F(CliParse, ChoosesTheSubcommand) {
  auto parse = [](const char* name) {
    std::vector<std::string> args{"corvane-ai", name};
    // "config" and "review" are refused without further words, and std::get<Cli> would then throw.
    // These are the least that lets them parse; the other three names stand alone.
    if (args[1] == "config") args.push_back("list");
    if (args[1] == "review") args.insert(args.end(), {"--test", "x.spec.ts"});
    // The index is the position in the command variant, so the numbers below pin the order of its
    // alternatives and must change with it.
    return std::get<Cli>(parse_cli(args, system::Environment::of({}))).command.index();
  };
  EXPECT_EQ(parse("generate"), 0u);
  EXPECT_EQ(parse("config"), 1u);
  EXPECT_EQ(parse("status"), 2u);
  EXPECT_EQ(parse("version"), 3u);
  EXPECT_EQ(parse("review"), 4u);
}

// A line break in a quoted name stays inside its link: it cannot forge one.
TEST(ErrorReport, OneLinePerLinkOutermostFirst) {
  Error error("Unable to fetch a\nERROR: b.ts",
              Error("Request failed", Error("connection refused")));
  // The style covers the label only and ends before the colon. The line break inside the outer
  // message appears as the four characters \x0a, so three links still make three lines.
  EXPECT_EQ(error_report(error, true),
            "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: Unable to fetch a\\x0aERROR: b.ts\n"
            "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: Request failed\n"
            "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: connection refused\n");
  // Without styles the line break is written out in the same way: the escaping does not depend on
  // colour.
  EXPECT_EQ(error_report(error, false),
            "ERROR: Unable to fetch a\\x0aERROR: b.ts\n"
            "ERROR: Request failed\n"
            "ERROR: connection refused\n");
}

// Hints added anywhere in the chain survive the wrapping and come once, after
// every message, plain.
TEST(ErrorReport, HintsFollowTheMessages) {
  // The inner hint is attached before the wrapping and the outer one after it, which gives the
  // order expected below.
  Error error("Outer", Error("Inner").with_hint("do this\nnow"));
  error.with_hint("or that");
  // The stored hint keeps its real line break; it is written out as \x0a only when error_report
  // builds the text.
  EXPECT_EQ(error.hints(), (std::vector<std::string>{"do this\nnow", "or that"}));
  EXPECT_EQ(error_report(error, true),
            "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: Outer\n"
            "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: Inner\n"
            "hint: do this\\x0anow\n"
            "hint: or that\n");
  try {
    // Wrapping while an error is being thrown adds one link in front and keeps the rest. The chain
    // and the hints are read back through std::exception, as a general handler would do.
    with_context("Wrapped", [&] { throw error; });
  } catch (const std::exception& wrapped) {
    EXPECT_EQ(chain_of(wrapped), (std::vector<std::string>{"Wrapped", "Outer", "Inner"}));
    EXPECT_EQ(hints_of(wrapped), error.hints());
  }
  // A prefix changes the message itself instead of adding a link, so the chain still has one
  // entry.
  EXPECT_EQ(Error("reason").with_hint("h").prefixed("a.ts: ").chain(),
            std::vector<std::string>{"a.ts: reason"});
  EXPECT_EQ(Error("reason").with_hint("h").prefixed("a.ts: ").hints(),
            std::vector<std::string>{"h"});
}

// The label follows --color, and with auto the colour rule of standard error.
TEST(ErrorReport, LabelFollowsTheColourChoice) {
  // Always and Never must give the same answer for both kinds of stream; only Auto may follow the
  // stream's own colour setting.
  for (bool stream_color : {false, true}) {
    test::MemorySink err(false, stream_color);
    EXPECT_TRUE(error_label_styled(ColorChoice::Always, err));
    EXPECT_FALSE(error_label_styled(ColorChoice::Never, err));
    EXPECT_EQ(error_label_styled(ColorChoice::Auto, err), stream_color);
  }
}

}  // namespace
}  // namespace corvane_ai

namespace corvane_ai {
namespace {

TEST(GlobalSettings, OutputLevelFromQuietAndVerbose) {
  using config::OutputLevel;
  struct Case {
    bool quiet;
    std::uint8_t verbose;
    // Empty means that neither flag was given, which is kept apart from any actual level.
    std::optional<OutputLevel> expected;
  };
  // Two or more -v give the same level, so 3 is no higher than 2.
  for (auto c : {Case{false, 0, std::nullopt}, Case{true, 0, OutputLevel::Quiet},
                 Case{false, 1, OutputLevel::Verbose}, Case{false, 2, OutputLevel::VeryVerbose},
                 Case{false, 3, OutputLevel::VeryVerbose}}) {
    GlobalArgs args;
    args.quiet = c.quiet;
    args.verbose = c.verbose;
    // The cast makes the failure message show a number, since an eight-bit integer would be
    // printed as a character.
    EXPECT_EQ(settings_from(args).output_level, c.expected) << int(c.verbose);
  }
}

TEST(GlobalSettings, ProgressColorAndConfigFile) {
  GlobalArgs args;
  // Progress is unset until --no-progress turns it to false; the flag has no way to produce true.
  EXPECT_EQ(settings_from(args).progress, std::nullopt);
  EXPECT_EQ(settings_from(args).color, ColorChoice::Auto);
  args.no_progress = true;
  args.color = ColorChoice::Never;
  args.config_file = "x.toml";
  auto settings = settings_from(args);
  EXPECT_EQ(settings.progress, false);
  EXPECT_EQ(settings.color, ColorChoice::Never);
  EXPECT_EQ(settings.config_file, std::filesystem::path("x.toml"));
}

TEST(GlobalSettings, NativeTlsFlagsOnTheConfiguration) {
  struct Case {
    bool native;
    bool no_native;
    std::optional<bool> expected;
  };
  // With both flags set, off wins. That pair cannot come from the command line alone, where the
  // later flag clears the earlier, but it does arise when the environment supplies native_tls.
  for (auto c : {Case{false, false, std::nullopt}, Case{true, false, true},
                 Case{false, true, false}, Case{true, true, false}}) {
    config::Config config;
    GlobalArgs args;
    args.native_tls = c.native;
    args.no_native_tls = c.no_native;
    apply_global_args(config, args);
    std::optional<bool> value;
    // The corvane section is itself optional, so an absent section and a section without the key
    // both count as unset.
    if (config.corvane) value = config.corvane->native_tls;
    EXPECT_EQ(value, c.expected) << c.native << c.no_native;
    // The settings section must exist afterwards in every case, even when no flag was given.
    ASSERT_TRUE(config.settings.has_value());
  }
}

}  // namespace
}  // namespace corvane_ai
