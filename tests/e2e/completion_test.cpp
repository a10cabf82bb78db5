/*
 * Prints the bash, fish and zsh completion scripts with the CLI, loads each into its shell and
 * compares what the shell then offers or defines with fixed text. A shell that is absent skips its
 * test. The PowerShell script first goes through a small quote and bracket scanner and a search
 * for exact fragments, so it is tested even where pwsh is missing.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_sandbox.hpp"
#include "support/process.hpp"

// The completion scripts, loaded and run in the real shells.
namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

class Completion : public testing::Test {
 protected:
  // The script `corvane-ai completion <shell>` prints, in a file.
  fs::path script(const std::string& shell) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value; after a failed run the caller still gets a file with whatever was printed.
    auto result = m_cli.run({"completion", shell});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return m_cli.write("completion." + shell, result.out);
  }

  // The shell's path; the test is skipped when it is not installed.
  static std::string shell_program(const std::string& name) {
    auto program = find_program(name);
    // Empty means no shell. The skip is left to the test body, since GTEST_SKIP returns only from
    // the function it stands in.
    return fs::exists(program) ? program : "";
  }

  RunResult in_shell(const std::vector<std::string>& argv) const {
    return run_process(argv, {.cwd = m_cli.work()});
  }

  CliSandbox m_cli;
};

TEST_F(Completion, BashCompletesCommandsOptionsAndValues) {
  auto bash = shell_program("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  auto file = script("bash");
  // The --request case completes a file name, so pets.http must exist where the shell runs.
  m_cli.write("pets.http", "");
  struct Case {
    std::string line;  // the words before the cursor, the last one being completed
    std::string offered;
  };
  // The order of the candidates counts. A line ending in a blank asks for a new, empty word; the
  // lone = is what bash by default splits off from --format=.
  const std::vector<Case> cases = {
      {"corvane-ai con", "config\n"},
      {"corvane-ai status --format ", "human\njson\ntoml\n"},
      {"corvane-ai --color ", "auto\nalways\nnever\n"},
      {"corvane-ai -v config get --format j", "json\n"},
      {"corvane-ai config --user list --show", "--show-source\n"},
      {"corvane-ai review --format json --al", "--allow-no-vcs\n--allow-dirty\n--allow-staged\n"},
      {"corvane-ai generate --request pe", "pets.http\n"},
      {"corvane-ai completion ", "bash\nzsh\nfish\npowershell\n"},
      {"corvane-ai help rev", "review\n"},
      {"corvane-ai status --format =", "human\njson\ntoml\n"},
      {"corvane-ai status --q", "--quiet\n"},
      {"corvane-ai config get broker.",
       "broker.base-url\nbroker.auth.token\nbroker.auth.username\nbroker.auth.password\n"},
      {"corvane-ai config --user set corvane.n", "corvane.native-tls\n"},
      {"corvane-ai review -l j", "java\njavascript\n"},
      {"corvane-ai generate rr --language k", "kotlin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Builds by hand what bash sets before it calls a completion function. For 'corvane-ai con'
    // read gives 2 words, so COMP_CWORD starts at 2 and drops to 1, the word being typed; for
    // 'corvane-ai --color ' it stays 2 and an empty word is added there. The decrement has to be
    // postfix: it yields the old, nonzero value, so the || branch is not taken even for a line of
    // one word.
    auto result = in_shell(
        {bash, "--norc", "-c",
         "source \"$0\" && read -ra COMP_WORDS <<<\"$1\" && COMP_CWORD=${#COMP_WORDS[@]} && "
         "{ [[ \"$1\" != *' ' ]] && ((COMP_CWORD--)) || COMP_WORDS+=(''); } && "
         "_corvane_ai && printf '%s\\n' \"${COMPREPLY[@]}\"",
         file.string(), c.line});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.offered);
  }
}

TEST_F(Completion, FishCompletesFromItsScript) {
  auto fish = shell_program("fish");
  if (fish.empty()) GTEST_SKIP() << "fish is not installed";
  auto file = script("fish");
  // The `; and` links carry a failed step through to the exit status. fish puts the argument after
  // the command text in $argv[1].
  auto result = in_shell({fish, "--no-config", "-c",
                          "source $argv[1]; and complete -C 'corvane-ai status --format '; "
                          "and complete -C 'corvane-ai con'",
                          file.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "human\tHuman-readable format\njson\tJSON format\ntoml\tTOML format\n"
            "config\tConfiguration management\n");
}

TEST_F(Completion, ZshLoadsItsScript) {
  auto zsh = shell_program("zsh");
  if (zsh.empty()) GTEST_SKIP() << "zsh is not installed";
  auto file = script("zsh");
  // compinit would take seconds; what the script needs of it is compdef.
  auto result = in_shell({zsh, "-f", "-c",
                          "compdef() { print -r -- \"compdef $*\"; }; source \"$1\" && "
                          "whence -w _corvane_ai",
                          "zsh", file.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The first line is the stub echoing its arguments, which proves the registration; it is defined
  // before the script is sourced because the script calls it while loading.
  EXPECT_EQ(result.out, "compdef _corvane_ai corvane-ai\n_corvane_ai: function\n");
}

// Where PowerShell's own text ends unbalanced: the line of a string left
// open or of a bracket closed twice, or the end with one still open; none
// when it is whole. Single quotes escape by doubling, double quotes by a
// backtick; a comment runs to the end of its line.
std::optional<std::string> powershell_imbalance(const std::string& text) {
  std::string open;  // the brackets not yet closed
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') ++line;
    if (c == '#') {
      // Stops one short of the newline so that the loop's ++i lands on it and the line is counted.
      // Without a newline, npos - 1 becomes npos and the loop ends.
      i = text.find('\n', i) - 1;
    } else if (c == '\'' || c == '"') {
      // A string has to close on its own line: i ends on the closing quote, or on the newline or
      // the end, which is the error below.
      for (++i; i < text.size() && text[i] != '\n'; ++i) {
        if (c == '"' && text[i] == '`') {
          ++i;
        } else if (text[i] == c && (i + 1 == text.size() || text[i + 1] != c)) {
          break;
        } else if (text[i] == c) {
          // A doubled quote is one literal character: in 'it''s' the pair is stepped over and the
          // last quote closes.
          ++i;
        }
      }
      if (i >= text.size() || text[i] == '\n') return "string open at line " + std::to_string(line);
    } else if (c == '{' || c == '(') {
      open += c;
    } else if (c == '}' || c == ')') {
      if (open.empty() || open.back() != (c == '}' ? '{' : '(')) {
        return "unmatched " + std::string(1, c) + " at line " + std::to_string(line);
      }
      open.pop_back();
    }
  }
  if (!open.empty()) return "unclosed " + open;
  return std::nullopt;
}

// PowerShell is not installed here: the script is checked as text, and run
// where it is.
TEST_F(Completion, PowerShellRegistersACompleterOfTheSameModels) {
  auto printed = m_cli.run({"completion", "powershell"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto& text = printed.out;
  EXPECT_EQ(powershell_imbalance(text), std::nullopt);
  // The scanner is tried on a whole text and on broken ones, for one that found nothing would let
  // any script pass.
  EXPECT_EQ(powershell_imbalance("{ 'it''s' \"a`\"b\" } # ( '\n"), std::nullopt);
  for (const auto* broken : {"{ 'open }", "{ \"a`\" }", "{ ( }", "{ }}", "{"}) {
    EXPECT_NE(powershell_imbalance(broken), std::nullopt) << broken;
  }
  for (const auto* part : {
           "Register-ArgumentCompleter -Native -CommandName corvane-ai,corvane-ai.exe "
           "-ScriptBlock {\n",
           "            'corvane-ai|config' { $cmd = 'corvane-ai config' }\n",
           "            'corvane-ai status|--format' { $skip = $true }\n",
           "            'corvane-ai status|--format' { $words = @('human', 'Human-readable "
           "format', "
           "'json', 'JSON format', 'toml', 'TOML format') }\n",
           "            'corvane-ai generate|--request' { $files = $true }\n",
           "                $words = @('bash', 'Bash', 'zsh', 'Zsh', 'fish', 'fish', 'powershell', "
           "'PowerShell')\n",
           "'--allow-no-vcs', 'Allows applying recommendations even if the file is not tracked by "
           "Git'",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }

  auto pwsh = shell_program("pwsh");
  if (pwsh.empty()) GTEST_SKIP() << "pwsh is not installed";
  // PowerShell dot-sources a file as a script by its .ps1 extension, which script() would not
  // give.
  auto script_file = m_cli.write("completion.ps1", text);
  auto result =
      in_shell({pwsh, "-NoProfile", "-NonInteractive", "-Command",
                ". '" + script_file.string() +
                    "'; foreach ($line in 'corvane-ai con', 'corvane-ai status --format ') { "
                    "(TabExpansion2 $line $line.Length).CompletionMatches | ForEach-Object { "
                    "$_.CompletionText + \"`t\" + $_.ToolTip } }"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "config\tConfiguration management\nhuman\tHuman-readable format\njson\tJSON "
            "format\ntoml\tTOML format\n");
}

TEST_F(Completion, AnUnknownShellIsAUsageError) {
  auto result = m_cli.run({"completion", "tcsh"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("invalid value 'tcsh' for '<SHELL>'\n  [possible values: bash, zsh, "
                            "fish, powershell]"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace corvane_ai::test
