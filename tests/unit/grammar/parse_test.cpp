// The matcher over a small grammar of its own: what it answers, what it
// refuses and at which word, and what the variables bring.
#include "grammar/parse.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::grammar {
namespace {

using Refusal = UsageError::Kind;

// Exclusion is declared on both rows, each naming the other. Naming no kind leaves it a flag:
// `--loud=yes` is refused, though TOY_LOUD may hold a boolean word.
const OptionRow k_loud{.name = "loud", .short_name = 'l', .excludes = {"soft"}};
const OptionRow k_soft{.name = "soft", .excludes = {"loud"}};
const OptionRow k_name{
    .name = "name", .short_name = 'n', .kind = Kind::Value, .value_name = "NAME"};
// `needs` makes `--file f` without `--name` fail as a missing `--name`. Being Repeated, it gathers
// values in the order typed, where a second `--name` is refused.
const OptionRow k_file{
    .name = "file", .kind = Kind::Repeated, .value_name = "FILE", .needs = {"name"}};
// The order of the choices matters: choice() answers with an index into this list, so "slow" is 1.
const OptionRow k_mode{.name = "mode",
                       .kind = Kind::Value,
                       .value_name = "MODE",
                       .choices = {{"fast", ""}, {"slow", ""}}};
const OptionRow k_words{.name = "WORDS", .kind = Kind::Positionals, .help = "Words"};
// Its variable is spelled out in `env`, while TOY_LOUD and TOY_NAME are found through the
// program's prefix. Either source satisfies `required`.
const OptionRow k_target{.name = "target",
                         .kind = Kind::Value,
                         .value_name = "TARGET",
                         .env = "TOY_TARGET",
                         .required = true};
// Rows are linked by address, and matches are looked up through the same objects, so a copied row
// would not stand for the original.
const CommandRow k_echo{.name = "echo",
                        .aliases = {"e"},
                        .about = "Echo",
                        .options = {&k_name, &k_file, &k_mode, &k_words}};
const CommandRow k_send{.name = "send", .about = "Send", .options = {&k_target}};
// With `one_subcommand`, `--loud` alone is refused. The refusal lists the subcommands in the order
// given here: echo, send, help.
const CommandRow k_toy{.name = "toy",
                       .about = "A toy",
                       .options = {&k_loud, &k_soft},
                       .subcommands = {&k_echo, &k_send, &k_help_command},
                       .one_subcommand = true};

// The variables come from the argument, none by default, so each test states those it relies on.
Program toy(system::Environment::Values variables = {}) {
  return {.root = &k_toy,
          .usage_name = "toy",
          .display_name = "toy",
          .version = "1.0",
          .variable_prefix = "TOY_",
          .env = system::Environment::of(std::move(variables))};
}

std::variant<Matches, Answer> parse(const Program& program, std::vector<std::string> words) {
  return grammar::parse(program, words, {});
}

// Uses ADD_FAILURE because the fatal ASSERT_ macros only compile in functions returning void. The
// refusal text goes into the failure message.
Matches matched(const Program& program, std::vector<std::string> words) {
  auto result = parse(program, std::move(words));
  if (auto* answer = std::get_if<Answer>(&result)) {
    ADD_FAILURE() << "refused: " << answer->err;
    return {};
  }
  return std::get<Matches>(result);
}

// An answer without an error, such as help or version, counts as accepted here. Each refusal must
// also carry exit status 2.
UsageError refused(const Program& program, std::vector<std::string> words) {
  auto result = parse(program, std::move(words));
  auto* answer = std::get_if<Answer>(&result);
  if (answer == nullptr || !answer->error) {
    ADD_FAILURE() << "accepted";
    return {};
  }
  EXPECT_EQ(answer->status, 2);
  return *answer->error;
}

TEST(Matcher, MatchesOptionsWhereverTheyStand) {
  auto matches =
      matched(toy(), {"e", "-nx", "--file=f", "--loud", "--file", "g", "--", "--soft", "b"});
  // Fatal, since the lines below index both levels: 0 is toy, 1 is the subcommand.
  ASSERT_EQ(matches.levels.size(), 2u);
  const auto& echo = matches.levels[1];
  // The alias `e` must lead to the very row that `echo` names, hence the comparison of addresses.
  EXPECT_EQ(echo.command, &k_echo);
  EXPECT_EQ(echo.of(k_name).values, std::vector<std::string>{"x"});
  EXPECT_EQ(echo.of(k_file).values, (std::vector<std::string>{"f", "g"}));
  // After "--" an option's name is a word like any other, for a command that
  // still wants one.
  EXPECT_EQ(echo.of(k_words).values, (std::vector<std::string>{"--soft", "b"}));
  // An option of the command above is taken after the subcommand.
  EXPECT_TRUE(matches.levels[0].of(k_loud).typed());
}

TEST(Matcher, AnswersHelpAndVersionAsSoonAsTheyAreRead) {
  // An unknown option before `-V` does not preempt the answer, nor does one after it. In `-lV` the
  // flag `l` takes no value, so `V` is read as the next short option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"echo", "--nope", "-V"}, "toy-echo 1.0\n"},
      {{"-V", "--mode"}, "toy 1.0\n"},
      {{"echo", "-lV"}, "toy-echo 1.0\n"},
  };
  for (const auto& [words, out] : cases) {
    auto result = parse(toy(), words);
    ASSERT_TRUE(std::holds_alternative<Answer>(result)) << words.back();
    EXPECT_EQ(std::get<Answer>(result).status, 0);
    EXPECT_EQ(std::get<Answer>(result).out, out);
  }
  auto help = parse(toy(), {"help", "echo"});
  ASSERT_TRUE(std::holds_alternative<Answer>(help));
  EXPECT_NE(std::get<Answer>(help).out.find("Usage: toy echo [OPTIONS] [WORDS]..."),
            std::string::npos);
}

TEST(Matcher, RefusesAtTheWordThatFails) {
  struct Case {
    std::vector<std::string> words;
    UsageError error;
  };
  // On a conflict, `word` is the option typed last and `option` the earlier one it clashes with.
  const std::vector<Case> cases = {
      {{"echo", "--name"}, {.kind = Refusal::MissingValue, .option = "--name <NAME>"}},
      {{"echo", "-n", "a", "-n", "b"}, {.kind = Refusal::Repeated, .option = "--name <NAME>"}},
      {{"--loud=yes", "echo"},
       {.kind = Refusal::UnexpectedValue, .word = "yes", .option = "--loud"}},
      {{"-l", "--soft", "echo"}, {.kind = Refusal::Conflict, .word = "--soft", .option = "--loud"}},
      {{"echo", "--file", "f"}, {.kind = Refusal::MissingArgument, .option = "--name <NAME>"}},
      {{"send"}, {.kind = Refusal::MissingArgument, .option = "--target <TARGET>"}},
      {{"echo", "--nmae", "x"},
       {.kind = Refusal::UnknownArgument,
        .word = "--nmae",
        .tip = UsageError::Tip{"argument", "--name"}}},
      {{"ecoh"},
       {.kind = Refusal::UnknownSubcommand,
        .word = "ecoh",
        .tip = UsageError::Tip{"subcommand", "echo"}}},
      {{"--loud"},
       {.kind = Refusal::MissingSubcommand, .word = "toy", .accepted = {"echo", "send", "help"}}},
      {{"help", "echo", "x"}, {.kind = Refusal::UnknownSubcommand, .word = "x"}},
  };
  for (const auto& each : cases) {
    // Whole errors are compared, so a field left out of a case must also be unset in the refusal.
    EXPECT_EQ(refused(toy(), each.words), each.error) << each.words.front();
  }
}

TEST(Matcher, VariablesFillWhatTheCommandLineLeftOut) {
  // TOY_NAME belongs to an option of echo, so it plays no part in the `send` run and only matters
  // for `echo` below.
  auto program = toy({{"TOY_LOUD", "yes"}, {"TOY_TARGET", "t"}, {"TOY_NAME", "env"}});
  auto matches = matched(program, {"send"});
  const auto& target = matches.levels[1].of(k_target);
  EXPECT_EQ(target.values, std::vector<std::string>{"t"});
  EXPECT_EQ(target.name(), "TOY_TARGET");
  // given() also holds for a value from a variable; typed(), used in the first test, is about the
  // command line.
  EXPECT_TRUE(matches.levels[0].of(k_loud).given());
  // The command line wins; an option it excludes is left unset.
  auto typed = matched(program, {"--soft", "echo", "-n", "typed"});
  // TOY_LOUD is still "yes" here, yet `--soft` makes the matcher drop it instead of reporting a
  // conflict.
  EXPECT_FALSE(typed.levels[0].of(k_loud).given());
  EXPECT_EQ(typed.levels[1].of(k_name).values, std::vector<std::string>{"typed"});
  // A value a flag cannot take is refused, naming the variable.
  EXPECT_EQ(refused(toy({{"TOY_LOUD", "maybe"}}), {"send", "--target", "x"}),
            (UsageError{.kind = Refusal::InvalidValue,
                        .word = "maybe",
                        .option = "TOY_LOUD",
                        .reason = "value was not a boolean"}));
}

TEST(Matcher, ChoicesAreReadByIndexAndRefusedWithTheWordsAccepted) {
  auto matches = matched(toy(), {"echo", "--mode", "slow"});
  EXPECT_EQ(matches.levels[1].of(k_mode).choice(), 1u);
  // Matching succeeds with a word outside the choices; the refusal comes only when choice() reads
  // the value, as a thrown UsageError.
  auto bad = matched(toy(), {"echo", "--mode", "quick"});
  try {
    bad.levels[1].of(k_mode).choice();
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_EQ(error.accepted, (std::vector<std::string>{"fast", "slow"}));
    EXPECT_EQ(error.option, "--mode <MODE>");
  }
}

}  // namespace
}  // namespace corvane_ai::grammar
