/*
 * Declares the command line of `config` and turns a parsed one into the arguments the command runs
 * with. The work has two phases: define_config registers the options and subcommands, then returns
 * a converter that is called with the parsed app and builds a ConfigArgs. The two phases share no
 * variables; they meet through option and subcommand names, so a name changed in one must be
 * changed in the other. Bad usage that the parser lets through is thrown as a UsageError.
 */
#include "commands/config.hpp"

#include "cli/choice.hpp"
#include "cli/grammar.hpp"

// `config` and its subcommands. The options of `config` are shared by its
// subcommands and accepted before or after them.
namespace corvane_ai::cli {

// The app passed in is already the one for `config`, so the options go straight onto it and the
// subcommands become its children.
Convert define_config(Grammar& grammar, CLI::App& app) {
  auto* config = &app;
  // Zero subcommands is accepted here on purpose: the converter then raises its own
  // MissingSubcommand error. The maximum of one means `get` and `set` cannot both be parsed.
  config->require_subcommand(0, 1);
  // The option pointers are collected so the loop below can make the flags exclude one another. A
  // new scope flag belongs in this list and also needs a line in the converter.
  std::vector<CLI::Option*> scopes = {
      grammar.flag(*config, "--env",
                   {.help = "Environment configuration",
                    .long_help = {"Environment configuration",
                                  "Configuration resulting from environment variables."}},
                   k_config_group),
      grammar.flag(
          *config, "--local",
          {.help = "Use the local configuration file",
           .long_help = {"Use the local configuration file",
                         "The local configuration file is the .pact.toml or pact.toml file "
                         "located within the current directory, or one of its parent "
                         "directories. It takes precedence over the user configuration "
                         "file."}},
          k_config_group),
      grammar.flag(*config, "--user",
                   {.help = "Use the user configuration file",
                    .long_help = {"Use the user configuration file",
                                  "The user configuration file is stored within the user's "
                                  "configuration directory for Pact (e.g., "
                                  "~/.config/pact/config.toml on Unix, or "
                                  "%APPDATA%\\pact\\config.toml on Windows).",
                                  "The user configuration file is used to store values shared "
                                  "across all projects, though it can be overridden by the local "
                                  "configuration file."}},
                   k_config_group),
      grammar.flag(*config, "--explicit",
                   {.help = "Explicit configuration file",
                    .long_help = {"Explicit configuration file",
                                  "This flag must be used in conjunction with the `--config-file` "
                                  "flag or the `PACT_CONFIG_FILE` environment variable."}},
                   k_config_group),
  };
  for (auto* scope : scopes) {
    for (auto* other : scopes) {
      // An option may not exclude itself, as CLI11 throws on that, hence the test. With four flags
      // the loops make 12 calls, covering each of the 6 pairs from both sides.
      if (other != scope) scope->excludes(other);
    }
  }
  // The default named here is only help text; the value used comes from the fallback in the
  // converter, so the two must be changed together.
  grammar.document(config->add_option("--format")->option_text("<FORMAT>"),
                   {.help = "Output format",
                    .possible_values = possible_values(k_format_choices),
                    .default_value = "human"},
                   k_config_group);

  auto* get = grammar.add_subcommand(
      *config, "get", "Get a configuration value",
      {"Get a configuration value", "Prints the value of the specified configuration key."});
  // A name without dashes makes a positional argument. Because it is required, the converter can
  // unwrap KEY without a check once `get` has been parsed.
  grammar.document(get->add_option("KEY")->required(), {.help = "The configuration key to get"},
                   k_own_group);
  auto* set = grammar.add_subcommand(
      *config, "set", "Set a configuration value",
      {"Set a configuration value.",
       "By default, this will set the value in the local configuration file. Use the `--user` "
       "flag to set the value in the user configuration file instead."});
  grammar.document(set->add_option("KEY")->required(), {.help = "The configuration key to set"},
                   k_own_group);
  // Positionals fill in the order they are declared, so this must stay after KEY for `set KEY
  // VALUE` to work.
  grammar.document(set->add_option("VALUE")->required(), {.help = "The configuration value to set"},
                   k_own_group);
  auto* list =
      grammar.add_subcommand(*config, "list", "List all configuration values",
                             {"List all configuration values", "This shows the effective"});
  grammar.flag(*list, "--show-source",
               {.help = "Along with the configuration values, show the source of each value "
                        "(local, global, or system)"},
               k_own_group);
  grammar.add_subcommand(
      *config, "trust", "Trust the local configuration file with your credentials",
      {"Trust the local configuration file with your credentials",
       "A broker URL set by the local configuration file receives the credentials of your "
       "environment, user or explicit configuration only when one of those names the same "
       "origin, or when you trust that file. The file is trusted as it is now: once it "
       "changes, it must be trusted again."});
  grammar.add_subcommand(*config, "untrust", "Stop trusting the local configuration file",
                         {"Stop trusting the local configuration file"});
  // Captures nothing, so it does not depend on the locals above still being alive; its parameters
  // hide the outer ones of the same names.
  return [](const Grammar& grammar, const CLI::App& app) -> Command {
    using namespace commands::config;
    ConfigArgs args;
    // At most one of these four tests holds, thanks to the exclusions above; otherwise the last
    // match would win. With no flag, the scope keeps the default of ConfigArgs.
    if (given(app, "--env")) args.scope = Scope::Environment;
    if (given(app, "--local")) args.scope = Scope::Local;
    if (given(app, "--user")) args.scope = Scope::User;
    if (given(app, "--explicit")) args.scope = Scope::Explicit;
    // The same k_format_choices table supplies the values listed in the help and the ones accepted
    // here, so they cannot drift apart.
    args.format = parse_choice(k_format_choices, value_of(app, "--format").value_or("human"),
                               option_display(app, "--format"));
    // The lookup succeeds for a registered subcommand whether or not it was typed, so parsed() is
    // what tells which one was used.
    const auto* get = app.get_subcommand("get");
    const auto* set = app.get_subcommand("set");
    const auto* list = app.get_subcommand("list");
    // Keys and values end up in TOML text, which must be UTF-8.
    if (get->parsed()) {
      args.action = GetArgs{present(text_of(*get, "KEY"))};
    } else if (set->parsed()) {
      args.action = SetArgs{present(text_of(*set, "KEY")), present(text_of(*set, "VALUE"))};
    } else if (list->parsed()) {
      args.action = ListArgs{given(*list, "--show-source")};
    } else if (app.get_subcommand("trust")->parsed()) {
      // `trust` and `untrust` share one argument type, and the bool tells them apart.
      args.action = TrustArgs{true};
    } else if (app.get_subcommand("untrust")->parsed()) {
      args.action = TrustArgs{false};
    } else {
      // Reached when `config` is given alone. The word in the error is the usage name the grammar
      // holds for this app.
      throw UsageError{.kind = UsageError::Kind::MissingSubcommand,
                       .word = grammar.command_doc(app).usage_name};
    }
    return args;
  };
}

}  // namespace corvane_ai::cli
