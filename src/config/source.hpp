#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "process/process.hpp"

namespace corvane_ai::config {

// The explicit file `given` (--config-file, else PACT_CONFIG_FILE). Throws
// "Explicit config not found" when there is none or it does not exist.
Source explicit_lookup(const std::optional<std::filesystem::path>& given);

// The nearest pact.toml or .pact.toml from the working directory upwards, if
// any. Throws the error of reading the working directory.
std::optional<Source> find_local(const process::Process& process);

// As find_local, but throws "Local config not found" when there is none.
Source local_lookup(const process::Process& process);

// The user file's path, whether or not it exists. Throws "could not locate
// home directory" when there is no home directory.
std::filesystem::path user_path(const system::Environment& env);

// The user file when it exists; throws "User config not found" otherwise.
Source user_lookup(const system::Environment& env);

// The configuration one source holds (not the effective one, which is the
// run's merged layers). File errors are thrown unchanged.
Config load(const Source& source, const system::Environment& env);

// The bytes of a configuration file, read from the one descriptor its checks
// were made on: a regular file of at most 1 MiB and, for a local file, one
// that belongs to the user (or root), reached through no symbolic link of
// another user. Throws the reason it is not read.
std::string read_checked(const Source& source);

using LoadErrorHandler = std::function<void(const Source&, const std::exception&)>;

// The layers of the effective configuration, lowest precedence first:
// defaults, then the explicit file or else the user and local files, then the
// environment. A file that is found but fails to load is left out and handed
// to `on_error` (read_checked says which files are not read); once an explicit
// file is found, the user and local files are not consulted, even when it
// fails.
std::vector<Config> effective_layers(const process::Process& process,
                                     const std::optional<std::filesystem::path>& explicit_path,
                                     const LoadErrorHandler& on_error);

// A warning about the configuration, shown on `err` whatever the verbosity:
// a file that is skipped may hold the credentials the run needs. Each hint
// follows on a line of its own.
void warn(terminal::Sink& err, const std::string& message,
          const std::vector<std::string>& hints = {});

// The explicit file as the run was given it, and what named it.
struct ExplicitFile {
  enum class NamedBy { Option, Variable };

  std::filesystem::path path;
  NamedBy named_by = NamedBy::Option;

  // "--config-file" or "PACT_CONFIG_FILE".
  std::string_view name() const;
};

// How a run takes an explicit file that is missing or cannot be used. The
// `config` command, with which the user inspects and mends files, warns and
// goes on; a command that sends requests stops, since the local and user
// files the named one replaces would otherwise go out in its place.
enum class ExplicitRule { Warn, Require };

// A file that was found but left out, and why.
struct SkippedFile {
  Source source;
  std::string reason;
};

struct Layers {
  std::vector<Config> layers;  // lowest precedence first
  std::vector<SkippedFile> skipped;
};

// The layers of the effective configuration. A broken file is left out,
// reported by `warn` and listed in `skipped`; a missing explicit file is
// warned about when the command line named it. When `rule` requires the
// explicit file, its absence or breakage is an Error instead.
Layers load_layers(const process::Process& process, const std::optional<ExplicitFile>& file,
                   ExplicitRule rule);

// The layers merged, each over the ones before it.
Config merged(const std::vector<Config>& layers);

}  // namespace corvane_ai::config
