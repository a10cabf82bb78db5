/*
 * Runs the command line tool with many argument lists and tells from its exit status and error
 * text how far each run got. Status 2 means the parser refused the arguments, and status 1 means
 * they were accepted and the command itself then failed. Each test starts from the same few input
 * files in a directory of its own, which is also the working directory of its runs, so file
 * arguments can be short relative names. Other tests cover the effect of a failed run on files
 * already on disk, and the help text.
 */
#include <gtest/gtest.h>

#include "commands/review/output.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

// The error report of a command that ran (the parser's own errors read "error:").
constexpr const char* k_command_error = "ERROR: ";

// An empty `part` is found in every text, so a table entry with an empty message would check
// nothing.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A working directory with a few input files.
class Inputs : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a file that one test adds, such as
  // out.ts, is not there for the next.
  Inputs() {
    m_dir.write("req.txt", "GET /users");
    m_dir.write("res.txt", "200 OK");
    m_dir.write("notes.txt", "Use fixtures");
    m_dir.write("spec.yaml", "openapi: 3.0.0\n");
  }

  // `args` starts at the subcommand. The default leaves standard input empty, so a test that
  // passes "-" as an input has to supply the text itself.
  RunResult run(const std::vector<std::string>& args, std::string stdin_text = "") {
    return run_cli(args, {.cwd = m_dir.path(), .stdin_text = std::move(stdin_text)});
  }

  TempDir m_dir;
};

TEST_F(Inputs, AcceptedInputsReachTheCommand) {
  // Several entries sit on the edge of what is refused. "@notes.txt" names a file, while the same
  // option without "@" takes plain text, so a name that matches no file is fine. The --test paths
  // do not exist here either and still pass the parser, unlike a missing --code file. out.ts may
  // be absent because its folder exists.
  const std::vector<std::vector<std::string>> accepted = {
      {"generate", "--request", "req.txt", "--response", "res.txt", "-l", "typescript", "-o",
       "out.ts"},
      {"generate", "--request", "-", "--response", "res.txt", "-o", "-"},
      {"generate", "--instructions", "@notes.txt", "-o", "-"},
      {"generate", "--instructions", "notes-that-do-not-exist.txt", "-o", "-"},
      {"generate", "--instructions", "", "-c", "req.txt", "-o", "-"},
      {"generate", "-c", "req.txt", "--code", "res.txt", "--openapi", "spec.yaml", "--endpoint",
       "/users/*", "--template", "notes.txt"},
      {"generate", "rr", "--request", "req.txt", "--response", "res.txt", "-l", "java", "-o",
       "T.java"},
      {"generate", "openapi", "--openapi", "spec.yaml", "--endpoint", "/x", "--code", "req.txt",
       "-o", "-"},
      {"generate", "client-code", "req.txt", "-", "res.txt", "-o", "-"},
      {"generate", "code", "-o", "-"},
      {"review", "--test", "tests/api.spec.ts"},
      {"review", "--test", "@tests/api.spec.ts", "-c", "req.txt", "--format", "json", "--apply",
       "--allow-no-vcs", "--allow-dirty", "--allow-staged", "-l", "kotlin"},
  };
  // With --format json the review's notice goes to standard error first.
  const std::string notice(commands::review::k_language_notice);
  // The text on standard input serves the entries that pass "-" as an input; the others are given
  // it too.
  for (const auto& args : accepted) {
    auto result = run(args, "from stdin");
    // Status 1, not 2, shows that parsing succeeded. Every list has at least two elements, so
    // args[1] is valid.
    EXPECT_EQ(result.status, 1) << args[1] << " " << result.err;
    // Only a leading notice is cut off, so the check below still requires the report to come
    // straight after it.
    auto err = result.err.starts_with(notice) ? result.err.substr(notice.size()) : result.err;
    EXPECT_TRUE(err.starts_with(k_command_error)) << result.err;
  }
  // Checking an output path creates nothing.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.ts"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "T.java"));
}

TEST_F(Inputs, RejectedValuesStopTheParserWithStatus2) {
  // `message` is a fragment looked for in standard error, not the whole output. Some entries hold
  // just the name of the option that must be mentioned.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Where an option is repeated, a later value is checked as well: "-c req.txt -c ." fails on the
  // second one. An output path is refused when its folder is missing or when it is itself a
  // directory.
  const std::vector<Case> cases = {
      {{"generate", "--request", "missing.txt", "--response", "res.txt", "-o", "out.ts"},
       "error: Invalid value for --request: Could not open missing.txt: No such file or directory"},
      {{"generate", "-c", "req.txt", "-c", "."},
       "Invalid value for --code: Could not open .: Is a directory"},
      {{"generate", "--template", "nope"}, "Invalid value for --template: Could not open nope"},
      {{"generate", "-o", "no-dir/out.ts"},
       "Invalid value for --output: Could not open " + shown_path("no-dir/out.ts") +
           ": No such file or directory"},
      {{"generate", "-o", "."}, "Invalid value for --output: Could not open .: Is a directory"},
      {{"generate", "--instructions", "@missing.txt"},
       "invalid value '@missing.txt' for '--instructions <ADDITIONAL_INSTRUCTIONS>': No such file "
       "or directory"},
      {{"generate", "--instructions", "@"}, "Is a directory"},
      {{"generate", "--request", "req.txt"}, "--response"},
      {{"generate", "--endpoint", "/x"}, "--openapi"},
      {{"generate", "rr", "--request", "req.txt", "--response", "res.txt", "-o", "-"},
       "--language"},
      {{"generate", "openapi", "--spec", "gone.yaml", "--endpoint", "/x", "-o", "-"},
       "Invalid value for --spec: Could not open gone.yaml"},
      {{"generate", "cc", "req.txt", "gone.ts", "-o", "-"}, "Could not open gone.ts"},
      {{"generate", "cc", "req.txt"}, "--output"},
      {{"review"}, "--test"},
      {{"review", "--test", "t.ts", "--format", "yaml"},
       "[possible values: human, json, toml, sarif, github]"},
      {{"review", "--test", "t.ts", "-c", "gone.ts"},
       "Invalid value for --code: Could not open gone.ts"},
      {{"review", "--test", "t.ts", "-l", "bad\xff"}, "invalid UTF-8 was detected"},
      {{"review", "--test", "t.ts", "--apply=false"}, "unexpected value 'false' for '--apply'"},
      {{"generate", "-o", ""}, "Invalid value for --output: Could not open : No such file"},
  };
  for (const auto& c : cases) {
    // Windows passes arguments in UTF-16, which cannot carry bytes that are
    // not UTF-8.
    if (test::k_windows && c.message == "invalid UTF-8 was detected") continue;
    auto result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.message << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    // Errors must stay off standard output, which with "-o -" is where a caller expects the
    // generated code.
    EXPECT_EQ(result.out, "");
  }
}

// Rewritten by a new file put in its place, a read-only file would lose its
// protection: refused before anything is sent, whatever else allows it.
TEST_F(Inputs, ApplyRefusesAReadOnlyFile) {
  auto test_file = m_dir.write("t.ts", "it('works')\n");
  // perm_options::remove clears just these three write bits; the default option would replace the
  // whole mode and take away read access too.
  std::filesystem::permissions(test_file,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  auto result = run({"review", "--test", "t.ts", "--apply", "--allow-no-vcs"});
  // The refusal comes from the command, not the parser, hence 1 rather than 2.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, " is read-only and is not rewritten; nothing was sent\n"))
      << result.err;
  // The hint is checked in two pieces, its start here and its end from the closing parenthesis
  // below, because what stands between them is not fixed.
  EXPECT_TRUE(contains(result.err, k_windows ? "hint: clear its read-only attribute (attrib -r "
                                             : "hint: give it write permission (chmod u+w "))
      << result.err;
  EXPECT_TRUE(contains(result.err, ") to let --apply rewrite it\n")) << result.err;
  // Windows deletes no read-only file, the temporary folder's included.
  std::filesystem::permissions(test_file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

// JSON text too deep for the JSON reader is not read again as YAML, whose
// parser would spend far more memory on it only to refuse it too.
TEST_F(Inputs, OpenApiTooDeepForJsonIsNotReadAsYaml) {
  // One level past the limit of 1000: the 1001st '[' is the one refused, which gives column 1001
  // in the message. The brackets are balanced, so depth is the only thing wrong with the text.
  m_dir.write("deep.json", std::string(1001, '[') + std::string(1001, ']'));
  auto result = run({"generate", "--dry-run", "--openapi", "deep.json", "--endpoint", "/", "-l",
                     "typescript", "-o", "-"});
  EXPECT_EQ(result.status, 1);
  // The whole of standard error is compared, so an additional complaint from a YAML parser would
  // fail the test.
  EXPECT_EQ(result.err,
            "ERROR: Unable to parse OpenAPI document.\n"
            "ERROR: deep.json is not JSON: nesting deeper than 1000 levels, found '[' at line 1 "
            "column 1001\n"
            "ERROR: deep.json was not read as YAML, which refuses that depth too\n");
}

TEST_F(Inputs, FailingRunLeavesExistingOutputUntouched) {
  m_dir.write("out.ts", "previous content");
  // The same kind of arguments pass the parser in AcceptedInputsReachTheCommand, so this run gets
  // beyond the check of the output path before it fails. Neither step may truncate the file.
  auto result = run({"generate", "--request", "req.txt", "--response", "res.txt", "-o", "out.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(k_command_error)) << result.err;
  EXPECT_EQ(read_file(m_dir / "out.ts"), "previous content");
}

TEST_F(Inputs, HelpShowsTheNewOptions) {
  auto generate = run({"generate", "-h"});
  EXPECT_EQ(generate.status, 0);
  // Each option is looked for separately, so their order and descriptions can change without
  // breaking the test.
  for (const auto* part : {"-o, --output <OUTPUT>", "-c, --code <CODE>", "--openapi <OPENAPI>",
                           "--instructions <ADDITIONAL_INSTRUCTIONS>"}) {
    EXPECT_TRUE(contains(generate.out, part)) << part << "\n" << generate.out;
  }
  // The older subcommands answer help but are not listed.
  EXPECT_FALSE(contains(generate.out, "request-response"));
  // The short name `cc` must show the full name in its usage line. --output stands outside the
  // brackets there because it is required, as the rejected "cc req.txt" case confirms.
  auto client_code = run({"generate", "cc", "-h"});
  EXPECT_TRUE(
      contains(client_code.out,
               "Usage: corvane-ai generate client-code [OPTIONS] --output <OUTPUT> [CODE]..."))
      << client_code.out;
  auto review = run({"review", "--help"});
  EXPECT_TRUE(contains(review.out, "Usage: corvane-ai review [OPTIONS] --test <PACT_TESTS>"));
  for (const char* choice : {"- human:  Human-readable format", "- sarif:  SARIF 2.1.0 log",
                             "- github: GitHub Actions workflow commands"}) {
    EXPECT_TRUE(contains(review.out, choice)) << choice << "\n" << review.out;
  }
  EXPECT_TRUE(contains(review.out, "Pact Review\n\nReview one or more pacts"));
}

}  // namespace
}  // namespace corvane_ai::test
