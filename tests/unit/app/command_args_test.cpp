// What the parser hands to the generate and review commands.
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "support/cwd.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai {
namespace {

namespace generate = commands::generate;
namespace review = commands::review;

// Each test gets a new directory with four small files and works inside it, so option values such
// as "req.txt" are plain relative names that parsing can find.
class CommandArgs : public ::testing::Test {
 protected:
  CommandArgs() {
    m_dir.write("req.txt", "GET /");
    m_dir.write("res.txt", "200");
    m_dir.write("a.ts", "a");
    m_dir.write("notes.txt", "Use fixtures");
  }

  // Puts the program's name in front, parses with an empty environment so that only the listed
  // words count, and returns the one command type the test expects. A refused command line is
  // recorded as a failure and yields default arguments, so the test runs on and may report more. A
  // command of another type makes std::get throw.
  template <typename Args>
  Args parse(std::vector<std::string> args) {
    args.insert(args.begin(), "corvane-ai");
    auto result = parse_cli(args, system::Environment::of({}));
    if (auto* exit = std::get_if<ParseExit>(&result)) {
      ADD_FAILURE() << "parse failed with " << exit->status << ": " << exit->err;
      return {};
    }
    return std::get<Args>(std::get<Cli>(result).command);
  }

  // Reduces inputs to their names so that a whole list, order included, can be compared at once.
  static std::vector<std::string> names(const std::vector<inputs::InputStream>& inputs) {
    std::vector<std::string> result;
    for (const auto& input : inputs) result.push_back(input.name());
    return result;
  }

  test::TempDir m_dir;
  // Declared after m_dir because it is built from that directory's path. Members are destroyed in
  // reverse order, so this one ends before the directory object does.
  test::ScopedCwd m_cwd{m_dir.path()};
};

TEST_F(CommandArgs, GenerateOptions) {
  auto args = parse<generate::GenerateArgs>(
      {"generate",   "-o",       "out.ts",     "-l",        "typescript",
       "--request",  "req.txt",  "--response", "res.txt",   "-c",
       "a.ts",       "--code",   "-",          "--openapi", "req.txt",
       "--endpoint", "/users/*", "--template", "a.ts",      "--instructions",
       "@notes.txt"});
  // The checks below dereference these optionals, so a missing one has to end the test here.
  ASSERT_TRUE(args.output && args.request && args.response && args.openapi && args.test_template);
  EXPECT_EQ(args.output->name(), "out.ts");
  EXPECT_EQ(args.language, "typescript");
  EXPECT_EQ(args.request->name(), "req.txt");
  EXPECT_EQ(args.response->name(), "res.txt");
  // The short and the long spelling feed one list in the order given, and "-" is accepted as an
  // input name beside real files.
  EXPECT_EQ(names(args.code), (std::vector<std::string>{"a.ts", "-"}));
  EXPECT_EQ(args.endpoints, std::vector<std::string>{"/users/*"});
  // The leading "@" means the text is read from the file during parsing: notes.txt holds "Use
  // fixtures", and that arrives instead of the word typed.
  EXPECT_EQ(args.instructions, "Use fixtures");
  EXPECT_FALSE(args.subcommand);

  // A short option may be joined to its value with "=", which is not part of the value: "-l=java"
  // gives "java", not "=java".
  auto equals = parse<generate::GenerateArgs>({"generate", "-l=java", "-o=out.ts"});
  EXPECT_EQ(equals.language, "java");
  ASSERT_TRUE(equals.output);
  EXPECT_EQ(equals.output->name(), "out.ts");

  // The command parses with no options at all, and what was not given stays unset instead of
  // getting a default here.
  auto bare = parse<generate::GenerateArgs>({"generate"});
  EXPECT_FALSE(bare.output || bare.language || bare.request || bare.openapi || bare.instructions);
  EXPECT_TRUE(bare.code.empty());
}

TEST_F(CommandArgs, GenerateSubcommandsAndTheirAliases) {
  // Both spellings must yield the same alternative of the subcommand variant, with the options
  // held there.
  for (const auto* name : {"request-response", "rr"}) {
    auto args =
        parse<generate::GenerateArgs>({"generate", name, "--request", "req.txt", "--response",
                                       "res.txt", "-l", "java", "-o", "T.java"});
    ASSERT_TRUE(args.subcommand) << name;
    const auto& rr = std::get<generate::RequestResponseArgs>(*args.subcommand);
    EXPECT_EQ(rr.request.name(), "req.txt");
    EXPECT_EQ(rr.language, "java");
    EXPECT_EQ(rr.output.name(), "T.java");
  }
  // Two names for one option. The document is a variant, and a local file gives its InputStream
  // alternative.
  for (const auto* spec : {"--spec", "--openapi"}) {
    auto args = parse<generate::GenerateArgs>(
        {"generate", "oad", spec, "req.txt", "--endpoint", "/x", "--code", "a.ts", "-o", "-"});
    const auto& oad = std::get<generate::OpenApiArgs>(*args.subcommand);
    EXPECT_EQ(std::get<inputs::InputStream>(oad.spec).name(), "req.txt");
    EXPECT_EQ(oad.endpoint, "/x");
    EXPECT_EQ(names(oad.code), std::vector<std::string>{"a.ts"});
    EXPECT_FALSE(oad.language);
  }
  // This subcommand takes its code files as bare words, "-" among them, and needs no option before
  // them.
  for (const auto* name : {"client-code", "code", "cc"}) {
    auto args = parse<generate::GenerateArgs>({"generate", name, "a.ts", "-", "-o", "-"});
    const auto& cc = std::get<generate::ClientCodeArgs>(*args.subcommand);
    EXPECT_EQ(names(cc.code), (std::vector<std::string>{"a.ts", "-"})) << name;
  }
}

// An http(s) URL is kept for the command to download; nothing is opened.
TEST_F(CommandArgs, OpenApiDocumentUrls) {
  // The scheme is recognised in capitals too, and the query and fragment stay exactly as typed.
  for (const auto* url : {"http://127.0.0.1:9/api.yaml", "HTTPS://example.com/a?b#c"}) {
    auto args = parse<generate::GenerateArgs>({"generate", "--openapi", url, "--endpoint", "/x"});
    ASSERT_TRUE(args.openapi) << url;
    EXPECT_EQ(std::get<generate::DocumentUrl>(*args.openapi).url, url);
    auto oad = parse<generate::GenerateArgs>(
        {"generate", "oad", "--spec", url, "--endpoint", "/x", "-o", "-"});
    EXPECT_EQ(
        std::get<generate::DocumentUrl>(std::get<generate::OpenApiArgs>(*oad.subcommand).spec).url,
        url);
  }
}

TEST_F(CommandArgs, ReviewOptions) {
  auto args =
      parse<review::ReviewArgs>({"review", "--test", "@tests/api.spec.ts", "-c", "a.ts", "--format",
                                 "toml", "--apply", "--allow-dirty", "-l", "kotlin", "--dry-run"});
  // With "@" the path comes out joined to the working directory; without it, as in the plain case
  // below, it stays relative as typed. The fixture creates no such file, so parsing does not need
  // it to exist.
  EXPECT_EQ(args.test, m_dir.path() / "tests/api.spec.ts");
  EXPECT_EQ(names(args.code), std::vector<std::string>{"a.ts"});
  EXPECT_EQ(args.format, review::Format::Toml);
  EXPECT_TRUE(args.apply);
  EXPECT_TRUE(args.allow_dirty);
  // Each permission is a flag of its own: --allow-dirty does not bring the other two with it.
  EXPECT_FALSE(args.allow_no_vcs || args.allow_staged);
  EXPECT_EQ(args.language, "kotlin");
  EXPECT_TRUE(args.dry_run);

  auto plain = parse<review::ReviewArgs>({"review", "--test", "tests/api.spec.ts"});
  EXPECT_EQ(plain.test, "tests/api.spec.ts");
  EXPECT_EQ(plain.format, review::Format::Human);
  EXPECT_FALSE(plain.apply || plain.language || plain.dry_run);
  // The findings forms are review's own.
  for (auto [word, format] :
       {std::pair{"sarif", review::Format::Sarif}, std::pair{"github", review::Format::Github}}) {
    EXPECT_EQ(parse<review::ReviewArgs>({"review", "--test", "t.ts", "--format", word}).format,
              format);
  }
}

TEST_F(CommandArgs, ConfigOptionsBeforeOrAfterTheSubcommand) {
  namespace config = commands::config;
  // The scope stands before the subcommand and the format after it, yet both land in ConfigArgs,
  // while the action holds only what belongs to "get".
  auto get =
      parse<config::ConfigArgs>({"config", "--user", "get", "broker.url", "--format", "json"});
  EXPECT_EQ(get.scope, config::Scope::User);
  EXPECT_EQ(get.format, commands::OutputFormat::Json);
  EXPECT_EQ(std::get<config::GetArgs>(get.action).key, "broker.url");

  // The scope is also found after the positional words. The value stays the string "true" at this
  // stage and is not turned into a boolean.
  auto set = parse<config::ConfigArgs>({"config", "set", "corvane.native-tls", "true", "--local"});
  EXPECT_EQ(set.scope, config::Scope::Local);
  EXPECT_EQ(set.format, commands::OutputFormat::Human);
  const auto& set_args = std::get<config::SetArgs>(set.action);
  EXPECT_EQ(set_args.key, "corvane.native-tls");
  EXPECT_EQ(set_args.value, "true");

  auto list = parse<config::ConfigArgs>({"config", "--format=toml", "list", "--show-source"});
  // Without a scope flag the scope is Effective, not one of the single sources.
  EXPECT_EQ(list.scope, config::Scope::Effective);
  EXPECT_EQ(list.format, commands::OutputFormat::Toml);
  EXPECT_TRUE(std::get<config::ListArgs>(list.action).show_source);
  EXPECT_FALSE(
      std::get<config::ListArgs>(parse<config::ConfigArgs>({"config", "list"}).action).show_source);
}

}  // namespace
}  // namespace corvane_ai
