#include "config/source.hpp"

#include <fmt/format.h>

#include "config/env_names.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/utf8.hpp"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on
#else
#include <pwd.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane_ai::config {

namespace {

namespace fs = std::filesystem;

constexpr const char* k_log = "corvane_ai::config::source";

// The file system answers for the path (a directory counts too).
bool file_exists(const fs::path& path) {
  std::error_code error;
  // The error_code overload keeps a failed query from throwing, which the lookups rely on.
  return fs::exists(path, error);
}

std::optional<fs::path> non_empty_env(const system::Environment& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return system::path_from_utf8(*value);
}

// The directory that holds the "pact" configuration folder of the user.
#ifdef _WIN32
std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw))) folder = fs::path(raw);
  CoTaskMemFree(raw);
  return folder;
}

std::optional<fs::path> user_config_dir(const system::Environment& env) {
  if (auto appdata = non_empty_env(env, system::env_names::k_appdata)) return appdata;
  if (auto roaming = known_folder(FOLDERID_RoamingAppData)) return roaming;
  auto home = non_empty_env(env, system::env_names::k_userprofile);
  if (!home) home = known_folder(FOLDERID_Profile);
  if (!home) return std::nullopt;
  return *home / "AppData" / "Roaming";
}
#else
std::optional<fs::path> home_dir(const system::Environment& env) {
  if (auto home = non_empty_env(env, system::env_names::k_home)) return home;
#ifdef CORVANE_STATIC
  // The user database would load NSS modules, which must match the glibc
  // linked in: a static build goes by HOME alone.
  return std::nullopt;
#else
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
#endif
}

std::optional<fs::path> user_config_dir(const system::Environment& env) {
  if (auto xdg = non_empty_env(env, system::env_names::k_xdg_config_home);
      xdg && xdg->is_absolute())
    return xdg;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".config";
}
#endif

#ifndef _WIN32
// Whether a file of `owner` is the running user's own (root's counts too).
bool is_users(uid_t owner) { return owner == getuid() || owner == 0; }
#endif

// Nothing larger is a configuration file; reading it whole would only cost.
constexpr std::int64_t k_max_file_size = 1 << 20;

Config load_file(const Source& source) {
  auto reach = source.kind == Source::Kind::Local ? FileReach::ItsFolder : FileReach::Anywhere;
  auto config = config_from_bytes(read_checked(source), source.path, reach);
  config.source = source;
  return config;
}

// The lookups below answer "none" without throwing: an absent file is the
// common case of every run.

std::optional<Source> find_explicit(const std::optional<fs::path>& given) {
  if (!given || !file_exists(*given)) return std::nullopt;
  CORVANE_DEBUG(k_log, "Using explicit config at {}", system::display_path(*given));
  CORVANE_DEBUG(k_log, "Found explicit config at {}", system::display_path(*given));
  return Source{Source::Kind::Explicit, *given};
}

std::optional<Source> find_user(const system::Environment& env) {
  auto dir = user_config_dir(env);
  if (!dir) return std::nullopt;
  auto path = *dir / "pact" / "config.toml";
  if (!file_exists(path)) return std::nullopt;
  CORVANE_DEBUG(k_log, "Found user config at {}", system::display_path(path));
  return Source{Source::Kind::User, path};
}

}  // namespace

std::string read_checked(const Source& source) {
  [[maybe_unused]] bool local = source.kind == Source::Kind::Local;  // POSIX checks only
#ifdef _WIN32
  int fd = system::open_for_reading(source.path);
#else
  // A local file may be a link the user made to a file of theirs; the
  // target's owner is checked on the descriptor below, whatever was opened.
  struct stat link {};
  if (local && lstat(source.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      !is_users(link.st_uid)) {
    throw Error("it is a symbolic link of another user, so it is not read");
  }
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
  if (fd < 0) throw errno_error(errno);
  system::OwnedDescriptor owned(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) throw errno_error(errno);
  if (S_ISDIR(info.st_mode)) throw errno_error(EISDIR);
  if (!S_ISREG(info.st_mode)) throw Error("not a regular file");
#ifndef _WIN32
  // A local file in a shared folder above the working directory could be
  // anyone's.
  if (local && !is_users(info.st_uid)) {
    throw Error("it belongs to another user, so it is not read");
  }
#endif
  if (info.st_size > k_max_file_size) throw Error("it is larger than 1 MiB, so it is not read");
  return system::read_all(fd);
}

Source explicit_lookup(const std::optional<fs::path>& given) {
  auto found = find_explicit(given);
  if (!found) throw Error("Explicit config not found");
  return *found;
}

std::optional<Source> find_local(const process::Process& process) {
  auto dir = process.working_directory();
  while (true) {
    for (const char* name : {"pact.toml", ".pact.toml"}) {
      auto path = dir / name;
      // A link counts even when it leads nowhere: it is reported, not passed over.
      std::error_code error;
      if (fs::exists(fs::symlink_status(path, error))) {
        CORVANE_DEBUG(k_log, "Found local config at {}", system::display_path(path));
        return Source{Source::Kind::Local, path};
      }
    }
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
}

Source local_lookup(const process::Process& process) {
  auto found = find_local(process);
  if (!found) throw Error("Local config not found");
  return *found;
}

fs::path user_path(const system::Environment& env) {
  auto dir = user_config_dir(env);
  if (!dir) throw Error("could not locate home directory");
  return *dir / "pact" / "config.toml";
}

Source user_lookup(const system::Environment& env) {
  user_path(env);  // throws when there is no home directory
  auto found = find_user(env);
  if (!found) throw Error("User config not found");
  return *found;
}

Config load(const Source& source, const system::Environment& env) {
  switch (source.kind) {
    case Source::Kind::Environment:
      return from_environment(env);
    case Source::Kind::Explicit:
    case Source::Kind::Local:
    case Source::Kind::User:
      return load_file(source);
    case Source::Kind::Default:
      return default_config();
    case Source::Kind::Effective:
      // The run's own layers hold it: they were loaded once, with the
      // explicit file of the command line.
      throw Error("Cannot convert Source::Effective to Config");
    case Source::Kind::Unknown:
      break;
  }
  throw Error("Cannot convert Source::Unknown to Config");
}

std::vector<Config> effective_layers(const process::Process& process,
                                     const std::optional<fs::path>& explicit_path,
                                     const LoadErrorHandler& on_error) {
  std::vector<Config> layers{default_config()};
  // A file that is not there is skipped without a word.
  auto add = [&](const std::optional<Source>& source) {
    if (!source) return false;
    try {
      layers.push_back(load_file(*source));
    } catch (const std::exception& error) {
      on_error(*source, error);
    }
    return true;
  };
  if (!add(find_explicit(explicit_path))) {
    add(find_user(process.env));
    std::optional<Source> local;
    try {
      local = find_local(process);
    } catch (const std::exception&) {
      // No working directory: no local file.
    }
    add(local);
  }
  layers.push_back(from_environment(process.env));
  return layers;
}

void warn(terminal::Sink& err, const std::string& message, const std::vector<std::string>& hints) {
  auto line = [&](const std::string& text) {
    if (logging::enabled(logging::Level::Warn, k_log)) {
      CORVANE_WARN(k_log, "{}", text);
    } else {
      err.write("WARN " + text::terminal_safe_line(text) + "\n");
    }
  };
  line(message);
  for (const auto& hint : hints) line("hint: " + hint);
}

std::string_view ExplicitFile::name() const {
  return named_by == NamedBy::Option ? "--config-file" : env_names::k_config_file;
}

Layers load_layers(const process::Process& process, const std::optional<ExplicitFile>& file,
                   ExplicitRule rule) {
  bool required = rule == ExplicitRule::Require;
  std::optional<fs::path> path;
  if (file) {
    path = file->path;
    if (!file_exists(file->path)) {
      Error missing(
          fmt::format("Configuration file not found: {}", system::display_path(file->path)));
      if (required) {
        throw std::move(missing).with_hint(
            fmt::format("it is named by {}; create it, or {} to use the local and user "
                        "configuration files",
                        file->name(),
                        file->named_by == ExplicitFile::NamedBy::Option ? "leave the option out"
                                                                        : "unset the variable"));
      }
      // Only the command line's name is worth a word here: the variable may
      // be set for another tool.
      if (file->named_by == ExplicitFile::NamedBy::Option) warn(process.err, missing.message());
    }
  }
  Layers loaded;
  loaded.layers =
      effective_layers(process, path, [&](const Source& source, const std::exception& error) {
        if (required && source.kind == Source::Kind::Explicit) {
          throw Error("Failed to read configuration file: " + system::display_path(source.path),
                      error)
              .with_hint(fmt::format("it is named by {}", file->name()));
        }
        warn(process.err,
             fmt::format("Error processing {}: {}; none of the file's settings are used",
                         source.display(), error.what()),
             hints_of(error));
        loaded.skipped.push_back({source, error.what()});
      });
  return loaded;
}

Config merged(const std::vector<Config>& layers) {
  // Needs at least one layer, since front of an empty vector is undefined. With defaults, user and
  // environment, the user layer is merged over a copy of the defaults, then the environment over
  // that result.
  Config config = layers.front();
  for (auto layer = layers.begin() + 1; layer != layers.end(); ++layer) merge(config, *layer);
  return config;
}

}  // namespace corvane_ai::config
