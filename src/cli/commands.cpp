/*
 * Ties each command's name and help texts to the function that defines it, in one static table.
 * The define functions are only declared here, and the one for `completion` shows their contract:
 * it adds the command's arguments to the app it is given and returns a converter that turns the
 * parsed app into a Command.
 */
#include "cli/grammar.hpp"

// The command table: a new command is a file of its own and one row here.
namespace corvane_ai::cli {

// These declarations must match their definitions in signature and namespace; a definition inside
// an anonymous namespace would leave the table with an unresolved symbol at link time.
Convert define_generate(Grammar& grammar, CLI::App& app);
Convert define_config(Grammar& grammar, CLI::App& app);
Convert define_status(Grammar& grammar, CLI::App& app);
Convert define_version(Grammar& grammar, CLI::App& app);
Convert define_review(Grammar& grammar, CLI::App& app);
Convert define_completion(Grammar& grammar, CLI::App& app);

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> k_commands = {
      {"generate",
       {"Pact generation",
        "Generate one or more Pacts using Corvane AI. A number of different generation "
        "commands are available, based on the input data."},
       define_generate},
      {"config",
       {"Configuration management",
        "Corvane AI CLI supports two levels of configuration: user and local. The local "
        "configuration takes precedence over the user configuration."},
       define_config},
      {"status",
       {"Check AI feature access and credits",
        "This command allows the user to check if they have access to the AI feature and view "
        "information about their AI credits (total, used, and remaining)."},
       define_status},
      {"version", {"Version information"}, define_version},
      {"review",
       {"Pact Review", "Review one or more pacts using Corvane AI (currently in beta)."},
       define_review},
      {"completion",
       {"Print a shell completion script",
        "Print the completion script of bash, zsh or fish, made from this program's own "
        "command line. Load it in the current shell with, for example, `source <(corvane-ai "
        "completion bash)`, or install it where the shell looks for completions."},
       define_completion,
       false},
  };
  return k_commands;
}

}  // namespace corvane_ai::cli
