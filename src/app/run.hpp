#pragma once

#include <exception>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/program.hpp"
#include "commands/common.hpp"
#include "config/config.hpp"
#include "config/source.hpp"
#include "process/process.hpp"

namespace corvane_ai {

// The exit status of a run that found what the user asked it to fail on.
inline constexpr int k_findings_status = 3;

// Initialises logging, loads the configuration, completes it with the global
// options and runs the chosen command, returning how it ended. Throws an
// Error on failure, or a grammar::UsageError for a command line the command
// refuses once the configuration is known.
commands::Outcome run(Cli cli, const process::Process& process);

// The context of a command: `process` with the configuration loaded once
// (a file that cannot be used is warned about on its standard error, or is
// an Error for an explicit file `rule` requires), and the global options
// applied.
commands::Context make_context(const process::Process& process, const GlobalArgs& args,
                               config::ExplicitRule rule = config::ExplicitRule::Warn);

// Fills GlobalSettings from the global options and applies the native-TLS
// flags to the configuration.
config::GlobalSettings settings_from(const GlobalArgs& args);
void apply_global_args(config::Config& config, const GlobalArgs& args);

// The error report: one line per link of the chain, outermost first, each
// behind the label "ERROR" (bold red when `styled`), then one plain line
// "hint: ..." per hint of the error.
std::string error_report(const std::exception& error, bool styled);

// Whether the error report's label is styled on `err`: as `--color` says,
// and with `auto` as the colour rule decided for that stream.
bool error_label_styled(ColorChoice color, const terminal::Sink& err);

// The process entry: reads the environment once, parses the arguments, runs,
// reports. Returns the exit status: 0, 1 for a failure, 2 for a usage error,
// k_findings_status for findings.
int main_entry(const std::vector<std::string>& args);

}  // namespace corvane_ai
