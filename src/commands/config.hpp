#pragma once

#include <string>
#include <variant>
#include <vector>

#include "commands/common.hpp"
#include "commands/context.hpp"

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

// Shows the configuration as the files and the environment hold it: the
// context's layers, before the global options are applied.
void run(const ConfigArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::config
