#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/completion/completion.hpp"
#include "commands/config/config.hpp"
#include "commands/generate/generate.hpp"
#include "commands/review/review.hpp"
#include "commands/status/status.hpp"
#include "commands/version/version.hpp"
#include "grammar/parse.hpp"
#include "system/environment.hpp"
#include "types/settings.hpp"

// The program's whole command line: the top level with the options every
// command takes, the commands, and the arguments a run is given.
namespace corvane_ai {

using types::ColorChoice;

struct GlobalArgs {
  bool quiet = false;
  std::uint8_t verbose = 0;
  bool native_tls = false;
  bool no_native_tls = false;
  ColorChoice color = ColorChoice::Auto;
  bool no_progress = false;
  std::optional<std::filesystem::path> config_file;
  bool config_file_named = false;  // on the command line, not by PACT_CONFIG_FILE
};

// One alternative per command: the dispatch of run.cpp does not compile
// until each has its case.
using Command = std::variant<commands::generate::GenerateArgs, commands::config::ConfigArgs,
                             commands::status::StatusArgs, commands::version::VersionArgs,
                             commands::review::ReviewArgs, commands::completion::CompletionArgs>;

// What the grammar answers itself instead of producing a Cli: help, version
// and usage errors, with the text for each stream and the exit status.
using ParseExit = grammar::Answer;
using ParseColors = grammar::Colors;

// Reports a usage error in the one way the parser reports its own: a
// command may find one only once the configuration is loaded.
struct UsageReport {
  grammar::Program program;
  grammar::Matches matches;
  ParseColors colors;

  ParseExit operator()(const grammar::UsageError& error) const {
    return grammar::usage_error(program, matches, error, colors);
  }
};

struct Cli {
  Command command;
  GlobalArgs global;
  UsageReport usage;
};

using ParseResult = std::variant<Cli, ParseExit>;

// The grammar as the program started by `usage_name` shows it; variables
// (and the help's note of their values) are read from `env`.
grammar::Program program(std::string usage_name, system::Environment env);

// Parses the process arguments (the first is the program path).
ParseResult parse_cli(const std::vector<std::string>& args, system::Environment env,
                      ParseColors colors = {});

// The grammar as the documentation shows it: named "corvane-ai", with no
// variable set.
grammar::Program documented_program();

// The completion script of `shell`, made from the whole command-line grammar.
std::string completion_script(grammar::Shell shell);

// The manual page corvane-ai(1) in roff, made from the help texts.
std::string manual_page();

}  // namespace corvane_ai
