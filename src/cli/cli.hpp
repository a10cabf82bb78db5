#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/usage_error.hpp"
#include "commands/config.hpp"
#include "commands/generate.hpp"
#include "commands/review.hpp"
#include "commands/status.hpp"
#include "system/environment.hpp"
#include "types/settings.hpp"
#include "version/command.hpp"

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

namespace cli {

enum class Shell { Bash, Zsh, Fish };

// `completion`: print the completion script of a shell.
struct CompletionArgs {
  Shell shell = Shell::Bash;
};

// The completion script of `shell`, made from the whole command-line grammar.
std::string completion_script(Shell shell);

// The manual page corvane-ai(1) in roff, made from the help texts.
std::string manual_page();

}  // namespace cli

using Command = std::variant<commands::generate::GenerateArgs, commands::config::ConfigArgs,
                             commands::status::StatusArgs, version::VersionArgs,
                             commands::review::ReviewArgs, cli::CompletionArgs>;

struct Cli {
  Command command;
  GlobalArgs global;
};

// What the parser answers itself instead of producing a Cli: help, version and
// usage errors, with the text for each stream and the exit status.
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
  std::optional<cli::UsageError> error;  // what `err` reports, for a usage error
};

using ParseResult = std::variant<Cli, ParseExit>;

// Whether the parser's own answers may be coloured: help on standard output,
// the help of a bare invocation and usage errors on standard error.
struct ParseColors {
  bool out = false;
  bool err = false;
};

// Parses the process arguments (the first is the program path). Environment
// fallbacks (and the help's note of their values) are read from `env`.
ParseResult parse_cli(const std::vector<std::string>& args, system::Environment env,
                      ParseColors colors = {});

}  // namespace corvane_ai
