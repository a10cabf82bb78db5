#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "config/source.hpp"
#include "process/process.hpp"
#include "service/api_client.hpp"
#include "system/lock_wait.hpp"
#include "terminal/printer.hpp"

namespace corvane_ai::commands {

// Everything a command reaches beyond its own arguments, made once per run by
// the entry point: the process (environment, standard streams, working
// directory), the configuration, and the service client's seams.
struct Context : process::Process {
  // The effective configuration, with the global options applied.
  config::Config config;
  // The layers it was merged from, lowest precedence first, as loaded.
  std::vector<config::Config> layers;
  // The files found but left out: one may hold the setting a command misses.
  std::vector<config::SkippedFile> skipped;
  // The clocks, sleeping, chance and transport of every service client the
  // command builds, whose clock and sleep also time the waits for another
  // writer's turn of a file; empty members are the real thing.
  service::Seams client_seams;
  // Whether the plain-HTTP warning has been shown in this run.
  mutable bool plain_http_warned = false;

  // A client of the service; refused before anything is sent when a
  // credential would change the request it is written into. A token bound
  // for a plain-HTTP service beyond this machine is warned about, once.
  service::ApiClient client() const;
  // The body of an http(s) URL, fetched like the service's requests but with
  // no credential at all, so it needs none of the checks of `client`.
  std::string download(std::string_view url) const {
    return service::download(url, config, env, client_seams);
  }
  // How the command's writes of files wait for another writer's turn: the
  // wait is told on standard error as the configuration warnings are.
  system::LockWait lock_wait() const;
  // Results on standard output, silenced by --quiet.
  terminal::Printer printer() const { return terminal::Printer(out, config.settings); }
  // Messages for a person that must stay out of a result that programs read
  // (the notices around `review --format json`), on standard error and
  // silenced by --quiet like results.
  terminal::Printer notices() const { return terminal::Printer(err, config.settings); }
  // A warning about how the command was called, on standard error as the
  // configuration warnings are shown, but silenced by --quiet: it never
  // keeps a run from working.
  void warn(const std::string& message) const;
};

}  // namespace corvane_ai::commands
