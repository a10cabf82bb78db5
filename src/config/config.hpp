#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "system/environment.hpp"
#include "types/file_input.hpp"
#include "types/settings.hpp"

namespace corvane_ai::config {

using types::GlobalSettings;
using types::OutputLevel;

// Where a configuration came from. Explicit, Local and User carry the file.
struct Source {
  enum class Kind { Environment, Explicit, Local, User, Default, Effective, Unknown };

  Kind kind = Kind::Unknown;
  std::filesystem::path path;

  // "local configuration at /x/pact.toml", "environment variables", ...
  std::string display() const;

  bool operator==(const Source&) const = default;
};

struct Pact {
  std::optional<std::filesystem::path> plugin_dir;
  std::optional<std::filesystem::path> data_home;
  std::optional<bool> do_not_track;

  bool operator==(const Pact&) const = default;
};

// Told apart by their keys alone: a table with a text `token` is a Token.
struct BrokerAuth {
  struct Token {
    std::string token;
    bool operator==(const Token&) const = default;
  };
  struct UsernamePassword {
    std::optional<std::string> username;
    std::optional<std::string> password;
    bool operator==(const UsernamePassword&) const = default;
  };

  std::variant<Token, UsernamePassword> value;

  bool operator==(const BrokerAuth&) const = default;
};

struct Broker {
  std::optional<std::string> base_url;
  std::optional<BrokerAuth> auth;

  bool operator==(const Broker&) const = default;
};

struct CorvaneAi {
  std::optional<std::string> root_path;
  std::optional<std::string> template_;
  std::optional<std::filesystem::path> template_path;
  std::optional<std::string> additional_instructions;
  std::optional<std::filesystem::path> additional_instructions_path;
  // The most credits one batch generation run may spend.
  std::optional<std::uint64_t> max_credits;
  // Derived from the keys above when a file is read; never written.
  std::optional<types::FileInput> resolved_template;
  std::optional<std::string> resolved_additional_instructions;

  bool operator==(const CorvaneAi&) const = default;
};

struct Corvane {
  std::optional<bool> native_tls;
  std::optional<CorvaneAi> ai;

  bool operator==(const Corvane&) const = default;
};

struct Config {
  std::optional<Pact> pact;
  std::optional<Broker> broker;
  std::optional<Corvane> corvane;
  Source source;
  std::optional<GlobalSettings> settings;
  // The SHA-256 of a file layer's bytes as they were read and parsed: what
  // `config trust` recorded is compared with it, never with a second read.
  std::string fingerprint;
};

inline constexpr std::string_view k_default_root_path = "/api/ai/";

// Source Default; only `corvane.ai.root-path` set.
Config default_config();

// The `corvane` table a layer gets when a value is first written into it.
Corvane default_corvane();

// The configuration the environment variables describe; never fails.
Config from_environment(const system::Environment& env);

// The warnings a run gives once, whatever the verbosity, for variables of
// numeric keys that hold no number (the overlay ignores them).
std::vector<std::string> number_problems(const system::Environment& env);

// Parses one file's text into the model; template and instruction files are
// not resolved. Throws the TOML reader's error or a type error.
Config parse_config(std::string_view text);

// Where the template and instruction files a configuration file names may
// lie: anywhere, or (for a file the user did not choose, found in a folder
// they work in) inside that file's folder or below, after links.
enum class FileReach { Anywhere, ItsFolder };

// Reads the template and additional-instruction files a parsed configuration
// names; relative paths are taken against the directory of `config_file`.
// A path out of `reach` is an Error naming the key, the file and the path.
void resolve_files(Config& config, const std::filesystem::path& config_file, FileReach reach);

// Parses and resolves the bytes read from the configuration file `path`; its
// source is Unknown and its fingerprint that of `bytes`.
Config config_from_bytes(std::string bytes, const std::filesystem::path& path, FileReach reach);

// Reads, parses and resolves one configuration file; its source is Unknown.
Config read_config_file(const std::filesystem::path& path, FileReach reach = FileReach::Anywhere);

// Copies every value present in `other` into `target`, key by key.
void merge(Config& target, const Config& other);

// The same configuration with the broker token and password replaced by
// asterisks.
Config masked(Config config);

}  // namespace corvane_ai::config
