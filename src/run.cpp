#include "run.hpp"

#include <csignal>
#include <cstdio>
#include <type_traits>

#include "config/config.hpp"
#include "config/source.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "version/command.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

void write_all(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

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

void set_native_tls(config::Config& config, bool value) {
  if (!config.corvane) config.corvane = config::default_corvane();
  config.corvane->native_tls = value;
}

}  // namespace

void apply_global_args(config::Config& config, const GlobalArgs& args) {
  // Both may be set (one from the environment): then the result is off.
  if (args.native_tls) set_native_tls(config, true);
  if (args.no_native_tls) set_native_tls(config, false);
  config.settings = settings_from(args);
}

std::string error_report(const std::exception& error) {
  std::string text;
  for (const auto& link : chain_of(error)) {
    text += "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: " + link + "\n";
  }
  return text;
}

void run(Cli cli) {
  logging::init(cli.global.verbose);
  logging::Span span(logging::Level::Info, "corvane_ai", "run");
  CORVANE_DEBUG("corvane_ai", "corvane-ai {}", version::display(version::current_version()));
  auto config = config::load_effective(cli.global.config_file);
  apply_global_args(config, cli.global);

  std::visit(
      [&](const auto& args) {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, VersionArgs>) {
          version::run_command(config);
        } else if constexpr (std::is_same_v<Args, commands::generate::GenerateArgs>) {
          commands::generate::run(args, config);
        } else if constexpr (std::is_same_v<Args, commands::config::ConfigArgs>) {
          commands::config::run(args, config);
        } else if constexpr (std::is_same_v<Args, commands::status::StatusArgs>) {
          commands::status::run(args, config);
        } else {
          commands::review::run(args, config);
        }
      },
      cli.command);
}

int main_entry(const std::vector<std::string>& args) {
  // A reader that goes away must not kill the process; writes report EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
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
