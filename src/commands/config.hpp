#pragma once

#include <string>
#include <variant>
#include <vector>

#include "commands/common.hpp"

namespace corvane_ai::config {
struct Config;
}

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

struct ConfigArgs {
  Scope scope = Scope::Effective;
  OutputFormat format = OutputFormat::Human;
  std::variant<GetArgs, SetArgs, ListArgs> action;
};

// `config` is the effective configuration the run loaded and `layers` the
// layers it was merged from, lowest precedence first.
void run(const ConfigArgs& args, const ::corvane_ai::config::Config& config,
         const std::vector<::corvane_ai::config::Config>& layers);

}  // namespace corvane_ai::commands::config
