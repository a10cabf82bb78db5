#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/context.hpp"
#include "commands/common.hpp"
#include "grammar/matches.hpp"
#include "grammar/rows.hpp"

namespace corvane_ai::commands::config {

// Which configuration a subcommand works on: one source, or all layered.
enum class Scope { Effective, Environment, Local, User, Explicit };

struct GetArgs {
  std::string key;
};

struct SetArgs {
  std::string key;
  std::string value;
};

struct ListArgs {
  bool show_source = false;
};

// Trusts the local file in force, or with `trust` false stops trusting it.
struct TrustArgs {
  bool trust = true;
};

struct ConfigArgs {
  Scope scope = Scope::Effective;
  OutputFormat format = OutputFormat::Human;
  std::variant<GetArgs, SetArgs, ListArgs, TrustArgs> action;
};

// The command's rows.
extern const grammar::CommandRow k_command;
// Its arguments from what the grammar matched. Throws a grammar::UsageError.
ConfigArgs arguments(const grammar::Matches& matches);

// Shows the configuration as the files and the environment hold it: the
// context's layers, before the global options are applied.
void run(const ConfigArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::config
