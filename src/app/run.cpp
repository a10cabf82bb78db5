/*
 * Carries a run from the process arguments to an exit status. main_entry prepares signals and the
 * process, parses, and either prints the parser's answer or calls run, which starts logging,
 * builds the context and dispatches on the command variant. The context's configuration comes from
 * the loaded layers, with the global flags applied on top. Exceptions from the run come back to
 * main_entry, which turns them into text on stderr and a status.
 */
#include "app/run.hpp"

#include <csignal>
#include <filesystem>

#include <fmt/format.h>

#include "config/env_names.hpp"
#include "config/source.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "system/paths.hpp"
#include "system/signal_cleanup.hpp"
#include "terminal/terminal_style.hpp"
#include "text/utf8.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

// One case per command: a command without its case does not compile.
template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace

// Fields without a flag keep the defaults of GlobalSettings: progress is only ever switched off
// here, and a verbose count of 0 leaves output_level alone. Quiet is tested first, so it wins if
// both are set.
config::GlobalSettings settings_from(const GlobalArgs& args) {
  config::GlobalSettings settings;
  settings.config_file = args.config_file;
  if (args.no_progress) settings.progress = false;
  settings.color = args.color;
  if (args.quiet) {
    settings.output_level = config::OutputLevel::Quiet;
  } else if (args.verbose == 1) {
    settings.output_level = config::OutputLevel::Verbose;
  } else if (args.verbose >= 2) {
    settings.output_level = config::OutputLevel::VeryVerbose;
  }
  return settings;
}

namespace {

// The section is optional, so it is created from its defaults before one field is changed; a
// section that is already there keeps its other values.
void set_native_tls(config::Config& config, bool value) {
  if (!config.corvane) config.corvane = config::default_corvane();
  config.corvane->native_tls = value;
}

}  // namespace

// With neither TLS flag set, the loaded value stands. The settings, by contrast, are replaced as a
// whole.
void apply_global_args(config::Config& config, const GlobalArgs& args) {
  // Both may be set (one from the environment): then the result is off.
  if (args.native_tls) set_native_tls(config, true);
  if (args.no_native_tls) set_native_tls(config, false);
  config.settings = settings_from(args);
}

// Writes one "ERROR: " line for each link of the chain and then one "hint: " line for each hint,
// so two links and one hint give three lines.
std::string error_report(const std::exception& error, bool styled) {
  using namespace terminal;
  // The reset comes straight after the word, so the colon and the message stay unstyled.
  const std::string label = styled ? std::string(k_bold) + std::string(k_red) + "ERROR" +
                                         std::string(k_default_foreground) + std::string(k_reset)
                                   : "ERROR";
  std::string text;
  for (const auto& link : chain_of(error)) {
    text += label + ": " + text::terminal_safe_line(link) + "\n";
  }
  for (const auto& hint : hints_of(error)) {
    text += "hint: " + text::terminal_safe_line(hint) + "\n";
  }
  return text;
}

// An explicit choice overrides the sink, which is asked only for Auto.
bool error_label_styled(ColorChoice color, const terminal::Sink& err) {
  switch (color) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  return err.color();
}

commands::Context make_context(const process::Process& process, const GlobalArgs& args) {
  const auto& file = args.config_file;
  std::error_code error;
  // The dereference relies on bind_config_file having set the path along with the flag. The
  // error_code overload does not throw, and a failed check also returns false and warns. Loading
  // goes on after the warning.
  if (args.config_file_named && !std::filesystem::exists(*file, error)) {
    config::warn(process.err,
                 fmt::format("Configuration file not found: {}", system::display_path(*file)));
  }
  commands::Context ctx{process};
  // Loaded once per run; `config` shows the layers as they are, before the
  // command-line flags are applied.
  ctx.layers = config::load_layers(process, file);
  ctx.config = config::merged(ctx.layers);
  // Applied after the merge so that flags override the files; ctx.layers stays untouched.
  apply_global_args(ctx.config, args);
  return ctx;
}

commands::Outcome run(Cli cli, const process::Process& process) {
  // Logging starts before the context is built, so messages from loading the configuration already
  // follow the chosen verbosity.
  logging::init(cli.global.verbose, process.env, process.err);
  // A named local, so that the span lasts until the command has returned.
  logging::Span span(logging::Level::Info, "corvane_ai", "run");
  CORVANE_DEBUG("corvane_ai", "corvane-ai {}", version::display(version::current_version()));
  auto ctx = make_context(process, cli.global);

  using commands::Outcome;
  // std::visit needs the same return type from each case, so commands without a result of their
  // own return Outcome::Done.
  return std::visit(Overloaded{
                        [&](const commands::generate::GenerateArgs& args) {
                          commands::generate::run(args, ctx);
                          return Outcome::Done;
                        },
                        [&](const commands::config::ConfigArgs& args) {
                          commands::config::run(args, ctx);
                          return Outcome::Done;
                        },
                        [&](const commands::status::StatusArgs& args) {
                          commands::status::run(args, ctx);
                          return Outcome::Done;
                        },
                        [&](const commands::version::VersionArgs& args) {
                          commands::version::run(args, ctx.printer());
                          return Outcome::Done;
                        },
                        [&](const commands::review::ReviewArgs& args) {
                          // The one case that passes on its command's own outcome, which
                          // main_entry may turn into k_findings_status.
                          return commands::review::run(args, ctx);
                        },
                        [&](const commands::completion::CompletionArgs& args) {
                          commands::completion::run(args, documented_program(), ctx.printer());
                          return Outcome::Done;
                        },
                    },
                    cli.command);
}

int main_entry(const std::vector<std::string>& args) {
  // A reader that goes away must not kill the process; writes report EPIPE.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // An interrupted write leaves no temporary file behind.
  system::install_signal_cleanup();
  auto process =
      process::Process::current(system::Environment::from_process(config::env_names::k_all));
  // Shared by answers from parsing and usage errors raised during the run, so both write their
  // streams and choose the status alike.
  auto report = [&](const ParseExit& exit) {
    process.out.write(exit.out);
    process.err.write(exit.err);
    return exit.status;
  };
  auto parsed = parse_cli(args, process.env, {process.out.color(), process.err.color()});
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return report(*exit);
  auto& cli = std::get<Cli>(parsed);
  // The colour and the usage report are taken out before cli is moved into run, because the
  // handlers below still need them.
  const auto color = cli.global.color;
  auto usage = std::move(cli.usage);
  try {
    auto outcome = run(std::move(cli), process);
    return outcome == commands::Outcome::Findings ? k_findings_status : 0;
  } catch (const grammar::UsageError& error) {
    // A command may raise this after parsing has succeeded, for instance once the configuration is
    // loaded; the saved report still holds the grammar and matches.
    return report(usage(error));
  } catch (const std::exception& error) {
    process.err.write(error_report(error, error_label_styled(color, process.err)));
    return 1;
  }
}

}  // namespace corvane_ai
