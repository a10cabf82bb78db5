// Options set by CORVANE_AI_<NAME> variables (and the few older ones), as the
// parser reads them from the run's environment snapshot.
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/program.hpp"
#include "support/cwd.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::grammar {

// Internal: cli_test.cpp has its own.
static void PrintTo(const UsageError& error, std::ostream* out) {
  *out << "{kind " << static_cast<int>(error.kind) << ", word '" << error.word << "', option '"
       << error.option << "', reason '" << error.reason << "'}";
}

}  // namespace corvane_ai::grammar

namespace corvane_ai {
namespace {

namespace generate = commands::generate;
namespace review = commands::review;
namespace config = commands::config;
using Kind = grammar::UsageError::Kind;
using Values = system::Environment::Values;

// Fixture whose tests run inside a temporary folder holding small files, so a relative name such
// as `req.txt` in a variable can be opened while parsing. The helpers go through parse(): parsed()
// and command() want success, refusal() wants a usage error.
class OptionVariables : public ::testing::Test {
 protected:
  OptionVariables() {
    // The comma in `x,y.ts` lets a test show that a variable's value is not split into several
    // files.
    for (const char* name : {"req.txt", "res.txt", "a.ts", "x,y.ts"}) m_dir.write(name, "GET /");
    m_dir.write("notes.txt", "Use fixtures");
  }

  static ParseResult parse(std::vector<std::string> args, Values env) {
    // The parser expects the program's name as the first word, as in argv. The vector is taken by
    // value because of this insertion, so the caller's list stays as it was.
    args.insert(args.begin(), "corvane-ai");
    return parse_cli(args, system::Environment::of(std::move(env)));
  }

  // Throws where parsing ends in an exit, so the test fails with the parser's own message. A fatal
  // ASSERT cannot be used here, since it needs a function returning void.
  static Cli parsed(const std::vector<std::string>& args, Values env) {
    auto result = parse(args, std::move(env));
    if (auto* exit = std::get_if<ParseExit>(&result)) {
      throw std::runtime_error("parse failed with " + std::to_string(exit->status) + ": " +
                               exit->err);
    }
    // Moving the variant in lets std::get hand the Cli out by move.
    return std::get<Cli>(std::move(result));
  }

  // Args must be the type of the command the words choose; for another one std::get throws
  // std::bad_variant_access and the test fails.
  template <typename Args>
  static Args command(const std::vector<std::string>& args, Values env) {
    return std::get<Args>(parsed(args, std::move(env)).command);
  }

  // The counterpart of parsed(): hands back the usage error for comparison. An exit that carries
  // no error also counts as a failure, so the dereference at the end is reached only with an error
  // present.
  static grammar::UsageError refusal(const std::vector<std::string>& args, Values env) {
    auto result = parse(args, std::move(env));
    auto* exit = std::get_if<ParseExit>(&result);
    if (exit == nullptr || !exit->error) {
      ADD_FAILURE() << "parse unexpectedly succeeded";
      // ADD_FAILURE does not leave the function, so an empty error is returned and the caller's
      // loop can go on to its next case.
      return {};
    }
    // Not fatal: with a wrong status the error is still returned and compared.
    EXPECT_EQ(exit->status, 2);
    return *exit->error;
  }

  // Must stay declared before m_cwd. The folder then exists when it is entered, and as members are
  // destroyed in reverse, the working directory is released before the folder is.
  test::TempDir m_dir;
  test::ScopedCwd m_cwd{m_dir.path()};
};

TEST_F(OptionVariables, GlobalOptionsFromTheirVariables) {
  // `version` is given no options of its own, so what is set here comes from the variables alone.
  auto global = parsed({"version"}, {{"CORVANE_AI_VERBOSE", "2"},
                                     {"CORVANE_AI_NO_PROGRESS", "on"},
                                     {"CORVANE_AI_COLOR", "never"},
                                     {"CORVANE_AI_NO_NATIVE_TLS", "TRUE"}})
                    .global;
  EXPECT_EQ(global.verbose, 2);
  EXPECT_TRUE(global.no_progress);
  EXPECT_EQ(global.color, ColorChoice::Never);
  // `TRUE` in capitals is accepted, so the boolean words are not tied to lower case.
  EXPECT_TRUE(global.no_native_tls);
  EXPECT_FALSE(global.quiet);

  EXPECT_TRUE(parsed({"version"}, {{"CORVANE_AI_QUIET", "yes"}}).global.quiet);
  // A counted flag takes the boolean words too.
  EXPECT_EQ(parsed({"version"}, {{"CORVANE_AI_VERBOSE", "y"}}).global.verbose, 1);
  // The words for false, and an empty value option, leave the option unset.
  auto unset =
      parsed({"version"},
             {{"CORVANE_AI_QUIET", "off"}, {"CORVANE_AI_VERBOSE", "0"}, {"CORVANE_AI_COLOR", ""}})
          .global;
  // Quiet and verbose exclude each other, yet both variables are present here. Parsing succeeds
  // because `off` and `0` count as not given, so there is nothing to conflict.
  EXPECT_FALSE(unset.quiet);
  EXPECT_EQ(unset.verbose, 0);
  EXPECT_EQ(unset.color, ColorChoice::Auto);
}

TEST_F(OptionVariables, CommandOptionsFromTheirVariables) {
  // The request and response variables are set together because --request needs --response.
  auto gen =
      command<generate::GenerateArgs>({"generate"}, {{"CORVANE_AI_OUTPUT", "out.ts"},
                                                     {"CORVANE_AI_LANGUAGE", "TypeScript"},
                                                     {"CORVANE_AI_REQUEST", "req.txt"},
                                                     {"CORVANE_AI_RESPONSE", "res.txt"},
                                                     {"CORVANE_AI_CODE", "x,y.ts"},
                                                     {"CORVANE_AI_INSTRUCTIONS", "@notes.txt"},
                                                     {"CORVANE_AI_DRY_RUN", "1"}});
  // Fatal, because the lines below dereference these optionals.
  ASSERT_TRUE(gen.output && gen.request && gen.response);
  EXPECT_EQ(gen.output->name(), "out.ts");
  EXPECT_EQ(gen.language, "TypeScript");
  EXPECT_EQ(gen.request->name(), "req.txt");
  // A repeatable option takes its variable's value whole.
  ASSERT_EQ(gen.code.size(), 1u);
  // Split at the comma, the value would name `x` and `y.ts`, neither of which is in the fixture's
  // folder.
  EXPECT_EQ(gen.code.front().name(), "x,y.ts");
  // The `@` makes the value a file to read: the option holds the contents of notes.txt, not its
  // name.
  EXPECT_EQ(gen.instructions, "Use fixtures");
  EXPECT_TRUE(gen.dry_run);

  // --test keeps PACT_TESTS, which also satisfies its being required.
  auto rev = command<review::ReviewArgs>({"review"}, {{"PACT_TESTS", "@a.ts"},
                                                      {"CORVANE_AI_FORMAT", "json"},
                                                      {"CORVANE_AI_APPLY", "true"},
                                                      {"CORVANE_AI_ALLOW_DIRTY", "1"}});
  // From `@a.ts` the `@` is dropped and the path comes out joined to the working folder, unlike
  // the plain `b.ts` in TheCommandLineWins, which is kept as typed.
  EXPECT_EQ(rev.test, m_dir.path() / "a.ts");
  EXPECT_EQ(rev.format, review::Format::Json);
  EXPECT_TRUE(rev.apply && rev.allow_dirty);
  // Allowing a dirty tree does not bring the two neighbouring permissions with it.
  EXPECT_FALSE(rev.allow_staged || rev.allow_no_vcs);

  auto list = command<config::ConfigArgs>(
      {"config", "list"}, {{"CORVANE_AI_USER", "1"}, {"CORVANE_AI_SHOW_SOURCE", "yes"}});
  // A boolean variable picks one value of the scope enumeration, while show_source below belongs
  // to the nested `list` action. Both levels of the command are filled from variables.
  EXPECT_EQ(list.scope, config::Scope::User);
  EXPECT_TRUE(std::get<config::ListArgs>(list.action).show_source);
}

TEST_F(OptionVariables, TheCommandLineWins) {
  auto global = parsed({"-v", "--color", "always", "version"}, {{"CORVANE_AI_VERBOSE", "3"},
                                                                {"CORVANE_AI_QUIET", "1"},
                                                                {"CORVANE_AI_COLOR", "never"}})
                    .global;
  // One `-v` gives 1: the variable's 3 neither replaces the count nor is added to it, which would
  // give 4.
  EXPECT_EQ(global.verbose, 1);
  // -v excludes --quiet: its variable is left unread, not refused.
  EXPECT_FALSE(global.quiet);
  EXPECT_EQ(global.color, ColorChoice::Always);

  // An option also displaces the variable of its opposite, so the two do not end up both set or in
  // conflict.
  auto tls = parsed({"--native-tls", "version"}, {{"CORVANE_AI_NO_NATIVE_TLS", "1"}}).global;
  EXPECT_TRUE(tls.native_tls);
  EXPECT_FALSE(tls.no_native_tls);

  // The scopes are alternatives, so --local keeps CORVANE_AI_USER from being applied even though
  // they are different options.
  auto scope =
      command<config::ConfigArgs>({"config", "--local", "list"}, {{"CORVANE_AI_USER", "1"}});
  EXPECT_EQ(scope.scope, config::Scope::Local);

  auto rev = command<review::ReviewArgs>({"review", "--test", "b.ts", "--format", "toml"},
                                         {{"PACT_TESTS", "a.ts"}, {"CORVANE_AI_FORMAT", "json"}});
  // No `b.ts` exists in the fixture's folder; parsing keeps the path without needing the file.
  EXPECT_EQ(rev.test, "b.ts");
  EXPECT_EQ(rev.format, review::Format::Toml);
}

// The older subcommands of generate have options of the same names as
// generate's own: the variable goes to the innermost command chosen.
TEST_F(OptionVariables, AVariableSetsTheInnermostCommandsOption) {
  // The output and language are left off the command line, so they can come only from the
  // variables.
  auto args = command<generate::GenerateArgs>(
      {"generate", "rr", "--request", "req.txt", "--response", "res.txt"},
      {{"CORVANE_AI_OUTPUT", "T.java"}, {"CORVANE_AI_LANGUAGE", "java"}});
  ASSERT_TRUE(args.subcommand);
  const auto& rr = std::get<generate::RequestResponseArgs>(*args.subcommand);
  EXPECT_EQ(rr.output.name(), "T.java");
  EXPECT_EQ(rr.language, "java");
  // The outer command's options of the same names stay unset: one variable does not fill both
  // levels.
  EXPECT_FALSE(args.output || args.language);
}

TEST_F(OptionVariables, SomeOptionsHaveNoVariable) {
  // CORVANE_AI_TEMPLATE is the configured template, not --template's file;
  // help and version are answered only from the command line.
  auto args = command<generate::GenerateArgs>(
      {"generate"},
      {{"CORVANE_AI_TEMPLATE", "a.ts"}, {"CORVANE_AI_HELP", "1"}, {"CORVANE_AI_VERSION", "1"}});
  // a.ts exists, so the option is unset because no variable feeds it, not because the file could
  // not be opened. Had help or version ended the parse, parsed() would have thrown.
  EXPECT_FALSE(args.test_template);
}

TEST_F(OptionVariables, RequirementsCountValuesFromEitherPlace) {
  // --request needs --response, given by the command line or a variable.
  auto args = command<generate::GenerateArgs>({"generate", "--request", "req.txt"},
                                              {{"CORVANE_AI_RESPONSE", "res.txt"}});
  ASSERT_TRUE(args.response);
  EXPECT_EQ(args.response->name(), "res.txt");

  struct Case {
    std::vector<std::string> args;
    Values env;
    // The option as the error shows it, with its value's name, which for --test is PACT_TESTS.
    std::string missing;
  };
  // The first case shows that a request given by a variable raises the requirement just as the
  // option does. In the second and third an empty variable counts as absent, so the requirement
  // stays unmet.
  const std::vector<Case> cases = {
      {{"generate"}, {{"CORVANE_AI_REQUEST", "req.txt"}}, "--response <RESPONSE>"},
      {{"generate", "--request", "req.txt"},
       {{"CORVANE_AI_RESPONSE", ""}},
       "--response <RESPONSE>"},
      {{"review"}, {{"PACT_TESTS", ""}}, "--test <PACT_TESTS>"},
      // The variable of a command not chosen does not count.
      {{"review", "-l", "java"}, {{"CORVANE_AI_SPEC", "req.txt"}}, "--test <PACT_TESTS>"},
  };
  for (const auto& c : cases) {
    // The fields not named here keep their defaults, so the comparison also fails if the error
    // carries an unexpected word or reason.
    EXPECT_EQ(refusal(c.args, c.env),
              (grammar::UsageError{.kind = Kind::MissingArgument, .option = c.missing}))
        << testing::PrintToString(c.args);
  }
}

TEST_F(OptionVariables, ABadValueIsAUsageErrorNamingTheVariable) {
  // The whole error is compared: `option` holds the variable's name where the value came from one,
  // and `word` the rejected value.
  struct Case {
    std::vector<std::string> args;
    Values env;
    grammar::UsageError expected;
  };
  // An empty value is an error for a boolean, though it leaves a value option unset. The count
  // 256, one more than eight bits hold, is refused rather than wrapped to 0. `JSON` fails because
  // formats, unlike boolean words, must match in letter case. The byte 0xff cannot occur in UTF-8,
  // and the error leaves the word empty instead of repeating it. A file that cannot be opened
  // gives a ready sentence in `reason`.
  const std::vector<Case> cases = {
      {{"version"},
       {{"CORVANE_AI_QUIET", "maybe"}},
       {.kind = Kind::InvalidValue,
        .word = "maybe",
        .option = "CORVANE_AI_QUIET",
        .reason = "value was not a boolean"}},
      {{"version"},
       {{"CORVANE_NATIVE_TLS", ""}},
       {.kind = Kind::InvalidValue,
        .option = "CORVANE_NATIVE_TLS",
        .reason = "value was not a boolean"}},
      {{"version"},
       {{"CORVANE_AI_VERBOSE", "256"}},
       {.kind = Kind::InvalidValue,
        .word = "256",
        .option = "CORVANE_AI_VERBOSE",
        .reason = "value was not a count or a boolean"}},
      {{"status"},
       {{"CORVANE_AI_FORMAT", "JSON"}},
       {.kind = Kind::InvalidValue,
        .word = "JSON",
        .option = "CORVANE_AI_FORMAT",
        .accepted = {"human", "json", "toml"}}},
      {{"review", "--test", "a.ts"},
       {{"CORVANE_AI_LANGUAGE", "\xff"}},
       {.kind = Kind::InvalidUtf8, .option = "CORVANE_AI_LANGUAGE"}},
      {{"generate"},
       {{"CORVANE_AI_REQUEST", "gone.txt"}, {"CORVANE_AI_RESPONSE", "res.txt"}},
       {.reason = "Invalid value for CORVANE_AI_REQUEST: Could not open gone.txt: No such file or "
                  "directory"}},
      // Two variables of options that exclude each other.
      {{"version"},
       {{"CORVANE_AI_QUIET", "1"}, {"CORVANE_AI_VERBOSE", "1"}},
       {.kind = Kind::Conflict, .word = "CORVANE_AI_VERBOSE", .option = "CORVANE_AI_QUIET"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.args, c.env), c.expected) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace corvane_ai
