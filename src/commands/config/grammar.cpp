/*
 * Describes the command line of `config` as static rows and turns a match into a ConfigArgs. Each
 * option row carries a bind function that writes into the struct collected for its level: the rows
 * of `config` itself write to ConfigArgs, those of a subcommand to that subcommand's own struct.
 * `arguments` collects the shared scope and format first, then stores the chosen subcommand's
 * struct as the action. The target travels as a void pointer, so a row and the struct collected
 * for its level must agree.
 */
#include "commands/grammar.hpp"

#include "commands/bind.hpp"
#include "commands/config/config.hpp"
#include "config/keys.hpp"

// `config` and its subcommands. The options of `config` are shared by its
// subcommands and accepted before or after them.
namespace corvane_ai::commands::config {

namespace {

using grammar::Group;
using grammar::Kind;
using grammar::OptionRow;

// The scope is a template argument because these flags carry no value: being given is enough, so
// the match is ignored. The cast is unchecked, which limits this to rows whose level is collected
// into a ConfigArgs. With none of the flags given, the scope keeps its default, Effective.
template <Scope scope>
void bind_scope(void* target, const Found&) {
  static_cast<ConfigArgs*>(target)->scope = scope;
}

// Both KEY arguments take their suggestions from the key table, so a key added there is offered
// without a change here.
std::vector<std::string> key_names() {
  std::vector<std::string> names;
  for (const auto& key : corvane_ai::config::k_key_table) names.emplace_back(key.name);
  return names;
}

// The four scope rows exclude one another by name, each listing the other three. A fifth scope has
// to be added to all of these lists, because the binds share one field and a second would simply
// overwrite the first.
const OptionRow k_env{.name = "env",
                      .help = "Environment configuration",
                      .long_help = {"Environment configuration",
                                    "Configuration resulting from environment variables."},
                      .group = Group::Shared,
                      .excludes = {"local", "user", "explicit"},
                      .bind = bind_scope<Scope::Environment>};
const OptionRow k_local{
    .name = "local",
    .help = "Use the local configuration file",
    .long_help = {"Use the local configuration file",
                  "The local configuration file is the .pact.toml or pact.toml file located "
                  "within the current directory, or one of its parent directories. It takes "
                  "precedence over the user configuration file."},
    .group = Group::Shared,
    .excludes = {"env", "user", "explicit"},
    .bind = bind_scope<Scope::Local>};
const OptionRow k_user{
    .name = "user",
    .help = "Use the user configuration file",
    .long_help = {"Use the user configuration file",
                  "The user configuration file is stored within the user's configuration "
                  "directory for Pact (e.g., ~/.config/pact/config.toml on Unix, or "
                  "%APPDATA%\\pact\\config.toml on Windows).",
                  "The user configuration file is used to store values shared across all "
                  "projects, though it can be overridden by the local configuration file."},
    .group = Group::Shared,
    .excludes = {"env", "local", "explicit"},
    .bind = bind_scope<Scope::User>};
// Binding records only the scope; no path is stored in ConfigArgs.
const OptionRow k_explicit{
    .name = "explicit",
    .help = "Explicit configuration file",
    .long_help = {"Explicit configuration file",
                  "This flag must be used in conjunction with the `--config-file` flag or the "
                  "`PACT_CONFIG_FILE` environment variable."},
    .group = Group::Shared,
    .excludes = {"env", "local", "user"},
    .bind = bind_scope<Scope::Explicit>};
// The row is built by a shared helper and told to write ConfigArgs::format, so there is one format
// field whichever subcommand follows.
const OptionRow k_format = format_option(bind<&ConfigArgs::format>, Group::Shared);

// Keys and values end up in TOML text, which must be UTF-8.
const OptionRow k_get_key{.name = "KEY",
                          .kind = Kind::Positional,
                          .help = "The configuration key to get",
                          .required = true,
                          .suggest = key_names,
                          .bind = bind<&GetArgs::key>};
const grammar::CommandRow k_get{
    .name = "get",
    .about = "Get a configuration value",
    .long_about = {"Get a configuration value",
                   "Prints the value of the specified configuration key."},
    .options = {&k_get_key}};
const OptionRow k_set_key{.name = "KEY",
                          .kind = Kind::Positional,
                          .help = "The configuration key to set",
                          .required = true,
                          .suggest = key_names,
                          .bind = bind<&SetArgs::key>};
// SetArgs keeps the value as plain text whatever the key; binding does not check that it suits the
// key.
const OptionRow k_set_value{.name = "VALUE",
                            .kind = Kind::Positional,
                            .help = "The configuration value to set",
                            .required = true,
                            .bind = bind<&SetArgs::value>};
const grammar::CommandRow k_set{
    .name = "set",
    .about = "Set a configuration value",
    .long_about = {"Set a configuration value.",
                   "By default, this will set the value in the local configuration file. Use the "
                   "`--user` flag to set the value in the user configuration file instead."},
    .options = {&k_set_key, &k_set_value}};
// Bound to ListArgs, so it belongs to `list` alone and must not move to the shared options, whose
// target is a ConfigArgs.
const OptionRow k_show_source{.name = "show-source",
                              .help =
                                  "Along with the configuration values, show the source of "
                                  "each value (local, global, or system)",
                              .bind = bind<&ListArgs::show_source>};
const grammar::CommandRow k_list{
    .name = "list",
    .about = "List all configuration values",
    .long_about = {"List all configuration values", "This shows the effective"},
    .options = {&k_show_source}};
const grammar::CommandRow k_trust{
    .name = "trust",
    .about = "Trust the local configuration file with your credentials",
    .long_about = {"Trust the local configuration file with your credentials",
                   "A broker URL set by the local configuration file receives the credentials of "
                   "your environment, user or explicit configuration only when one of those names "
                   "the same origin, or when you trust that file. The file is trusted as it is "
                   "now: once it changes, it must be trusted again."}};
// Like `trust`, this has no options to bind: `arguments` tells the two apart only by which row was
// chosen.
const grammar::CommandRow k_untrust{.name = "untrust",
                                    .about = "Stop trusting the local configuration file"};

}  // namespace

// A new subcommand needs both an entry in this list and a branch in `arguments`; without the
// branch, choosing it would end in the MissingSubcommand error.
const grammar::CommandRow k_command{
    .name = "config",
    .about = "Configuration management",
    .long_about = {"Configuration management",
                   "Corvane AI CLI supports two levels of configuration: user and local. The local "
                   "configuration takes precedence over the user configuration."},
    .options = {&k_env, &k_local, &k_user, &k_explicit, &k_format},
    .subcommands = {&k_get, &k_set, &k_list, &k_trust, &k_untrust},
    .one_subcommand = true};

ConfigArgs arguments(const grammar::Matches& matches) {
  // Requires that `config` was chosen, as the pointer is not checked. The action is still the
  // default here and is filled in below.
  auto args = collect<ConfigArgs>(*matches.chosen(k_command));
  if (const auto* get = matches.chosen(k_get)) {
    args.action = collect<GetArgs>(*get);
  } else if (const auto* set = matches.chosen(k_set)) {
    args.action = collect<SetArgs>(*set);
  } else if (const auto* list = matches.chosen(k_list)) {
    args.action = collect<ListArgs>(*list);
  } else if (matches.chosen(k_trust) != nullptr) {
    args.action = TrustArgs{true};
  } else if (matches.chosen(k_untrust) != nullptr) {
    args.action = TrustArgs{false};
  } else {
    // The default action is a GetArgs with an empty key, the variant's first alternative. Without
    // this throw, a bare `config` would pass for a `get` of that empty key.
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::MissingSubcommand};
  }
  return args;
}

}  // namespace corvane_ai::commands::config
