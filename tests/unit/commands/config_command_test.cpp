/*
 * Runs the config command inside a temporary project and home and compares what it prints or
 * writes. Each test fills the sources it needs, which are variables, the project's `.pact.toml`
 * and the user file under `home/.config/pact`, then passes ConfigArgs to output(), which builds a
 * context, runs the command and returns the captured standard output. Settings are read while the
 * context is built, so files must be written before output() or context() is called.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/config/config.hpp"
#include "support/command_context.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"
#include "system/paths.hpp"

namespace corvane_ai::commands::config {
namespace {

using test::CommandContext;

// A project folder and a home, both the context's own.
class ConfigCommand : public ::testing::Test {
 protected:
  // Overwrites any HOME and APPDATA in `env`, so the user file is looked for under the test's
  // folder. `project` is read at the time of the call, so a test may point it elsewhere first.
  CommandContext context(system::Environment::Values env = {}, bool out_terminal = false) {
    // The user folder is home/.config on every system.
    env["HOME"] = (dir / "home").string();
    env["APPDATA"] = (dir / "home/.config").string();
    return CommandContext({.env = std::move(env), .cwd = project, .out_terminal = out_terminal});
  }

  std::string output(const ConfigArgs& args, system::Environment::Values env = {},
                     bool out_terminal = false) {
    auto run = context(std::move(env), out_terminal);
    // The qualifier is needed: the local variable `run` hides the function of that name.
    config::run(args, run.ctx);
    return run.out.text();
  }

  ConfigCommand() { std::filesystem::create_directories(project); }

  // Must stay declared before `project`, whose initial value is built from it.
  test::TempDir dir;
  std::filesystem::path project = dir / "project";
};

// Scripts read a value as it is; a person at a terminal sees its controls
// escaped.
TEST_F(ConfigCommand, GetEscapesControlsOnlyForATerminal) {
  // The variable supplies `broker.base-url`; `\a` is the control byte 7, shown as `\x07` on a
  // terminal.
  system::Environment::Values env{{"PACT_BROKER_BASE_URL", "https://b.example/\a"}};
  ConfigArgs get{.action = GetArgs{"broker.base-url"}};
  EXPECT_EQ(output(get, env), "https://b.example/\a\n");
  EXPECT_EQ(output(get, env, true), "https://b.example/\\x07\n");
}

TEST_F(ConfigCommand, SetWritesBesideTheContextsWorkingDirectoryAndListNamesIt) {
  auto cwd = std::filesystem::current_path();
  // With no scope given, the value goes to the local file, which is created along with its
  // section.
  output({.action = SetArgs{"broker.base-url", "https://local.example"}});
  auto local = dir / "project" / ".pact.toml";
  EXPECT_EQ(test::read_file(local), "[broker]\nbase-url = \"https://local.example\"\n");
  // The process's own working directory is unchanged, so the command used the one in the context.
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  dir.write("home/.config/pact/config.toml", "[broker.auth]\ntoken = \"secret\"\n");
  auto listed = output({.action = ListArgs{.show_source = true}},
                       {{"PACT_BROKER_USERNAME", "ignored without a password"}});
  auto user = system::utf8_path(dir / "home/.config/pact/config.toml");
  // Keys are listed in alphabetical order, each with its source. The token is masked, and the user
  // name is absent because it has no password beside it.
  EXPECT_EQ(listed, "broker.auth.token: ******** (user configuration at " + user +
                        ")\n"
                        "broker.base-url: https://local.example (local configuration at " +
                        system::utf8_path(local) +
                        ")\n"
                        "corvane.ai.root-path: /api/ai/ (default configuration)\n");
}

// A line break in a value or a file name cannot forge another key, source or
// warning: each stays on its own line.
TEST_F(ConfigCommand, LineBreaksInValuesAndPathsStayOnTheirLine) {
  if (test::k_windows) GTEST_SKIP() << "Windows file names hold no line breaks";
  // The constructor made only the first project folder, so the new one is created here.
  project = dir / "a\nb";
  std::filesystem::create_directories(project);
  // The doubled backslash leaves `\n` in the file, which TOML turns into a real line break inside
  // the value. Printed raw, the rest would look like a separate `broker.auth.token` line.
  dir.write("a\nb/.pact.toml", "[broker]\nbase-url = \"https://x\\nbroker.auth.token: forged\"\n");
  auto shown = system::utf8_path(dir.path()) + "/a\\x0ab/.pact.toml";
  EXPECT_EQ(output({.action = ListArgs{.show_source = true}}),
            "broker.base-url: https://x\\x0abroker.auth.token: forged (local configuration at " +
                shown + ")\ncorvane.ai.root-path: /api/ai/ (default configuration)\n");

  dir.write("a\nb/.pact.toml", "[broker\n");
  // No command is run: building the context reads the broken file and gives the warning.
  auto warning = context().err.text();
  EXPECT_TRUE(warning.starts_with("WARN Error processing local configuration at " + shown + ": "))
      << warning;
  // The first line break found is the last character, so the warning takes exactly one line.
  EXPECT_EQ(warning.find('\n'), warning.size() - 1) << warning;
}

// JSON and TOML carry a value whole, in bytes a terminal cannot act on.
TEST_F(ConfigCommand, JsonAndTomlEscapeC1AndBidiControls) {
  // The bytes C2 9B are U+009B, the one-character form of the terminal's `ESC [`, and U+202E
  // reverses the direction of text. The literal is split so that the `2` is not read as part of
  // the hex escape.
  const system::Environment::Values env{{"PACT_BROKER_BASE_URL",
                                         "https://b.example/\xc2\x9b"
                                         "2J\u202E"}};
  using Action = decltype(ConfigArgs::action);
  for (auto format : {OutputFormat::Json, OutputFormat::Toml}) {
    for (const auto& action : {Action{GetArgs{"broker.base-url"}}, Action{ListArgs{}},
                               Action{ListArgs{.show_source = true}}}) {
      auto text = output({.format = format, .action = action}, env);
      // The quote after the escapes shows that the value ends there and nothing was cut or added.
      EXPECT_NE(text.find("https://b.example/\\u009b2J\\u202e\""), std::string::npos) << text;
      EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
      EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
    }
  }
}

TEST_F(ConfigCommand, EnvironmentScopeShowsOnlyTheContextsVariables) {
  auto text =
      output({.scope = Scope::Environment, .format = OutputFormat::Toml, .action = ListArgs{}},
             {{"CORVANE_AI_ROOT_PATH", "/custom/"}});
  // Sections without a value are still printed as headings. The HOME and APPDATA that context()
  // adds do not appear, as they are not settings.
  EXPECT_EQ(text, "[pact]\n\n[broker]\n\n[corvane.ai]\nroot-path = \"/custom/\"\n\n");
}

}  // namespace
}  // namespace corvane_ai::commands::config
