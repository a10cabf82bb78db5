/*
 * Turns command-line arguments into one finished run and an exit status. main_entry parses them,
 * prints the parser's own answers itself, and otherwise hands the Cli to run, which starts
 * logging, loads the configuration layers, lays the global flags over them and visits the chosen
 * command. Two configurations result: loaded, without the TLS flags, for the config command, and
 * config, with them, for the others. Failures travel as exceptions to main_entry, which prints the
 * whole chain and returns 1.
 */
#include "run.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/source.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "printer/printer.hpp"
#include "util/common.hpp"
#include "util/terminal_style.hpp"
#include "version/command.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

// One case per command: a command without its case does not compile.
template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

void write_all(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed at once, so that text for stdout is out before any that follows on stderr.
  std::fflush(stream);
}

}  // namespace

config::GlobalSettings settings_from(const GlobalArgs& args) {
  config::GlobalSettings settings;
  settings.config_file = args.config_file;
  if (args.no_progress) settings.progress = false;
  settings.color = args.color;
  // Quiet wins over any verbose count; with neither, the default level of GlobalSettings stands.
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

void set_native_tls(config::Config& config, bool value) {
  // The section must exist before it can hold the flag, so a missing one is filled with its
  // defaults.
  if (!config.corvane) config.corvane = config::default_corvane();
  config.corvane->native_tls = value;
}

}  // namespace

void apply_global_args(config::Config& config, const GlobalArgs& args) {
  // Both may be set (one from the environment): then the result is off.
  if (args.native_tls) set_native_tls(config, true);
  if (args.no_native_tls) set_native_tls(config, false);
  // Replaces the settings whole, so nothing set there earlier survives.
  config.settings = settings_from(args);
}

std::string error_report(const std::exception& error) {
  std::string text;
  for (const auto& link : chain_of(error)) {
    using namespace util::terminal;
    // terminal_safe is applied to the message alone, so the colour codes around it stay intact.
    text += std::string(k_bold) + std::string(k_red) + "ERROR" + std::string(k_default_foreground) +
            std::string(k_reset) + ": " + util::terminal_safe(link) + "\n";
  }
  return text;
}

void run(Cli cli) {
  logging::init(cli.global.verbose);
  logging::Span span(logging::Level::Info, "corvane_ai", "run");
  CORVANE_DEBUG("corvane_ai", "corvane-ai {}", version::display(version::current_version()));
  const auto& file = cli.global.config_file;
  std::error_code error;
  // file is dereferenced here, so a true config_file_named requires config_file to hold a path. A
  // missing file only warns, and loading still goes on.
  if (cli.global.config_file_named && !std::filesystem::exists(*file, error)) {
    config::warn(fmt::format("Configuration file not found: {}", file->string()));
  }
  // Loaded once per run; `config` shows what the files and the environment
  // hold, before the command-line flags are applied.
  auto layers = config::load_layers(file);
  auto loaded = config::merged(layers);
  loaded.settings = settings_from(cli.global);
  // Copied before apply_global_args runs, so the TLS flags change config and not loaded.
  auto config = loaded;
  apply_global_args(config, cli.global);

  std::visit(
      Overloaded{
          [&](const commands::generate::GenerateArgs& args) {
            commands::generate::run(args, config);
          },
          [&](const commands::config::ConfigArgs& args) {
            commands::config::run(args, loaded, layers);
          },
          [&](const commands::status::StatusArgs& args) { commands::status::run(args, config); },
          [&](const version::VersionArgs& args) { version::run(args, config); },
          [&](const commands::review::ReviewArgs& args) { commands::review::run(args, config); },
          [&](const cli::CompletionArgs& args) {
            printer::Printer(config.settings).write(cli::completion_script(args.shell));
          },
      },
      cli.command);
}

int main_entry(const std::vector<std::string>& args) {
  // A reader that goes away must not kill the process; writes report EPIPE.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write_all(stdout, exit->out);
    write_all(stderr, exit->err);
    return exit->status;
  }
  try {
    run(std::move(std::get<Cli>(parsed)));
    return 0;
  } catch (const std::exception& error) {
    write_all(stderr, error_report(error));
    return 1;
  }
}

}  // namespace corvane_ai
