#include "config/config.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "config/keys.hpp"
#include "config/to_toml.hpp"
#include "config/toml_edit.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"
#include "logging/logging.hpp"
#include "system/environment.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/bool_words.hpp"
#include "text/sha256.hpp"
#include "text/toml_text.hpp"
#include "text/utf8.hpp"
#include "vcs/git_checks.hpp"

namespace corvane_ai::config {

namespace toml_text = text::toml_text;

namespace {

constexpr const char* k_log = "corvane_ai::config";
// Of fixed length, so the output does not show how long the secret is.
constexpr const char* k_masked = "********";

// ---- Reading a parsed document into the model, with type checks ----

// `saw` defaults to the node's type; a value of the right type but out of
// range names itself.
[[noreturn]] void wrong_type(const toml::node& node, std::string_view path,
                             std::string_view expected, std::string_view saw = {}) {
  const auto& at = node.source().begin;
  throw Error(fmt::format("Error while reading '{}': expected {}, saw {} (line {}, column {})",
                          path, expected, saw.empty() ? toml_text::type_name(node) : saw, at.line,
                          at.column));
}

const toml::table* table_at(const toml::table& parent, std::string_view key,
                            std::string_view path) {
  // Absent and mistyped are kept apart: a missing key gives null and the caller goes on, while a
  // value of another type ends the whole read.
  const auto* node = parent.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) wrong_type(*node, path, "a table");
  return node->as_table();
}

// "broker", "auth" of "broker.auth".
std::vector<std::string> segments_of(std::string_view dotted) {
  std::vector<std::string> segments;
  // The bound is inclusive so that the last segment is taken as well. For "broker.auth" the first
  // dot is at 6 and gives "broker"; from 7 no dot is found, so the end, 11, is used and gives
  // "auth"; start is then 12 and the loop ends. An empty name gives one empty segment.
  for (std::size_t start = 0; start <= dotted.size();) {
    auto dot = std::min(dotted.find('.', start), dotted.size());
    segments.emplace_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
  return segments;
}

// The table at the dotted `name`, or null when absent.
const toml::table* table_named(const toml::table& root, std::string_view name) {
  const auto* table = &root;
  std::string path;
  for (const auto& segment : segments_of(name)) {
    // The path grows with each step, so a type error names the full table, such as "corvane.ai",
    // and not just its last part.
    path += (path.empty() ? "" : ".") + segment;
    table = table_at(*table, segment, path);
    if (table == nullptr) break;
  }
  return table;
}

// The value of `key` in its table, of the type its kind calls for.
std::optional<Value> value_at(const toml::table& table, const Key& key) {
  const auto* node = table.get(key.leaf());
  if (node == nullptr) return std::nullopt;
  if (key.kind == Kind::Boolean) {
    if (!node->is_boolean()) wrong_type(*node, key.name, "a boolean");
    return node->as_boolean()->get();
  }
  if (key.kind == Kind::Count) {
    constexpr std::string_view expected = "a whole number (0 or more)";
    if (!node->is_integer()) wrong_type(*node, key.name, expected);
    auto count = node->as_integer()->get();
    if (count < 0) wrong_type(*node, key.name, expected, std::to_string(count));
    return static_cast<std::uint64_t>(count);
  }
  if (!node->is_string()) wrong_type(*node, key.name, "a string");
  const auto& text = node->as_string()->get();
  if (key.kind == Kind::Path) return system::path_from_utf8(text);
  return text;
}

// `broker.auth` is untagged: its alternative is told by the keys present, so
// files and the environment read its keys together, each by its own rule.
constexpr std::string_view k_auth = "broker.auth";

// A table with a text token is a Token, any other table a username and
// password.
std::optional<BrokerAuth> auth_at(const toml::table& broker) {
  const auto* node = broker.get("auth");
  if (node == nullptr) return std::nullopt;
  // Prepared once because a value that is no table and a credential that is no string are both
  // reported with it.
  const Error mismatch("data did not match any variant of untagged enum BrokerAuth");
  const auto* table = node->as_table();
  if (table == nullptr) throw mismatch;
  // This test comes first, so beside a text token a username or password is not even looked at,
  // whatever its type. A token that is not text does not match and the table is read as
  // credentials.
  if (const auto* token = table->get("token"); token != nullptr && token->is_string()) {
    return BrokerAuth{BrokerAuth::Token{token->as_string()->get()}};
  }
  BrokerAuth::UsernamePassword credentials;
  for (auto [key, member] : {std::pair{"username", &credentials.username},
                             std::pair{"password", &credentials.password}}) {
    // Either member may be missing; an empty table still gives a UsernamePassword with both unset,
    // so the table counts as present.
    if (const auto* value = table->get(key)) {
      if (!value->is_string()) throw mismatch;
      *member = value->as_string()->get();
    }
  }
  return BrokerAuth{credentials};
}

// ---- Template and instruction files ----

// The file a key names, as the configuration file's folder places it.
using Locate =
    std::function<std::filesystem::path(const std::filesystem::path&, std::string_view key)>;

// The file `value` of `key` names, located and refused unless it is a
// regular file of at most the inputs' size: a FIFO or device named there
// would block every command that reads the configuration.
std::filesystem::path named_file(const std::filesystem::path& value, std::string_view key,
                                 const Locate& locate) {
  auto path = locate(value, key);
  if (auto problem = system::input_file_problem(path, inputs::k_max_input_file_size)) {
    throw Error(
        fmt::format("{} names {}, which is {}", key, system::display_path(value), *problem));
  }
  return path;
}

void resolve_template(CorvaneAi& ai, const Locate& locate) {
  if (ai.template_ && ai.template_path) {
    CORVANE_WARN(k_log, "Both template and template-path are set. Using template-path.");
  }
  if (ai.template_path) {
    auto path = named_file(*ai.template_path, "corvane.ai.template-path", locate);
    CORVANE_DEBUG(k_log, "Reading template file {}", system::display_path(path));
    try {
      ai.resolved_template = inputs::file_input_from_path(path);
    } catch (const std::exception& error) {
      throw Error(fmt::format("Failed to read template file {}: {}", system::display_path(path),
                              error.what()));
    }
  } else if (ai.template_) {
    ai.resolved_template = types::FileInput{std::nullopt, *ai.template_, std::nullopt};
  }
}

void resolve_instructions(CorvaneAi& ai, const Locate& locate) {
  if (ai.additional_instructions && ai.additional_instructions_path) {
    CORVANE_WARN(k_log,
                 "Both additional-instructions and additional-instructions-path are set. Using "
                 "additional-instructions-path.");
  }
  if (ai.additional_instructions_path) {
    auto path = named_file(*ai.additional_instructions_path,
                           "corvane.ai.additional-instructions-path", locate);
    CORVANE_DEBUG(k_log, "Reading additional instructions file {}", system::display_path(path));
    try {
      ai.resolved_additional_instructions = inputs::read_input_file(path);
    } catch (const std::exception& error) {
      throw Error(fmt::format("Failed to read additional instructions file {}: {}",
                              system::display_path(path), error.what()));
    }
  } else if (ai.additional_instructions) {
    ai.resolved_additional_instructions = ai.additional_instructions;
  }
}

// ---- Environment ----

// Unset and non-UTF-8 values count as unset.
std::optional<std::string> env_text(const system::Environment& env, const char* name) {
  auto value = env.get(name);
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The same words as the command-line fallback of --native-tls.
bool bool_word(const std::string& value, const char* name) {
  if (auto flag = text::parse_bool_word(value)) return *flag;
  CORVANE_WARN(k_log, "Unrecognized value for {}: '{}'. Defaulting to false.", name, value);
  return false;
}

// A bad count is ignored, a limit guessed from it could be far off, and
// said once by number_problems.
std::optional<Value> count_word(const std::string& value) {
  if (auto count = parse_count(value)) return *count;
  return std::nullopt;
}

std::optional<Value> env_value(const system::Environment& env, const Key& key) {
  if (key.env.name == nullptr) return std::nullopt;
  auto text = env_text(env, key.env.name);
  if (!text) return std::nullopt;
  if (key.env.any_value_is_true) return true;
  switch (key.kind) {
    case Kind::Boolean:
      return bool_word(*text, key.env.name);
    case Kind::Path:
      return system::path_from_utf8(*text);
    case Kind::Count:
      return count_word(*text);
    case Kind::Text:
    case Kind::Url:
    case Kind::Secret:
      break;
  }
  return text;
}

// ---- Merge ----

template <typename T>
void copy_present(std::optional<T>& target, const std::optional<T>& value) {
  if (value) target = value;
}

CorvaneAi& ai_of(Config& config) {
  // A missing corvane table arrives with its ai table. One that exists without ai gets just that
  // part, so its native_tls is kept.
  if (!config.corvane) config.corvane = default_corvane();
  if (!config.corvane->ai) config.corvane->ai = default_corvane().ai;
  return *config.corvane->ai;
}

// ---- Serialisation ----

using Leaf = toml_edit::Value;

// A value as TOML holds it: a path as its text, a count as an integer (no
// count is above `k_max_count`).
Leaf leaf_of(const Value& value) {
  if (const auto* path = std::get_if<std::filesystem::path>(&value)) return path->string();
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* count = std::get_if<std::uint64_t>(&value)) {
    return static_cast<std::int64_t>(*count);
  }
  return std::get<std::string>(value);
}

// One table of the model with its keys in declaration order.
struct OrderedTable {
  std::string_view name;  // dotted
  std::vector<std::pair<std::string_view, Leaf>> keys;
  // Set when a later table lies directly below this one; to_toml_document uses it to decide
  // whether an empty table needs a header.
  bool has_subtables = false;
};

// The tables that are present, in the order of their first key; the keys of
// one table are adjacent in the key table.
std::vector<OrderedTable> ordered_tables(const Config& config) {
  std::vector<OrderedTable> tables;
  for (const auto& key : k_key_table) {
    // Tests for the table, not the value, so a table without any set key is still listed.
    if (!key.member.has_table(config)) continue;
    // Comparing with the last entry is enough because the keys of one table are adjacent; were
    // they split up, the table would be listed twice.
    if (tables.empty() || tables.back().name != key.table()) {
      auto name = key.table();
      // Marks the parent, which must already be listed. For "corvane.ai" the dot is at 7, so the
      // entry named "corvane" gets has_subtables.
      if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
        for (auto& outer : tables) outer.has_subtables |= outer.name == name.substr(0, dot);
      }
      tables.push_back(OrderedTable{name});
    }
    if (auto value = key.member.get(config)) {
      tables.back().keys.emplace_back(key.leaf(), leaf_of(*value));
    }
  }
  return tables;
}

}  // namespace

std::string Source::display() const {
  switch (kind) {
    case Kind::Environment:
      return "environment variables";
    case Kind::Explicit:
      return "explicit configuration at " + system::display_path(path);
    case Kind::Local:
      return "local configuration at " + system::display_path(path);
    case Kind::User:
      return "user configuration at " + system::display_path(path);
    case Kind::Default:
      return "default configuration";
    case Kind::Effective:
      return "effective configuration";
    case Kind::Unknown:
      break;
  }
  return "unknown configuration";
}

Corvane default_corvane() {
  Corvane corvane;
  corvane.ai = CorvaneAi{};
  // An ai table created from these defaults therefore has a root path from the start.
  corvane.ai->root_path = std::string(k_default_root_path);
  return corvane;
}

Config default_config() {
  Config config;
  config.source = Source{Source::Kind::Default, {}};
  config.corvane = default_corvane();
  return config;
}

Config from_environment(const system::Environment& env) {
  CORVANE_DEBUG(k_log, "Reading configuration from environment variables");
  Config config;
  config.source = Source{Source::Kind::Environment, {}};
  std::map<std::string, std::optional<Value>> values;
  for (const auto& key : k_key_table) values[std::string(key.name)] = env_value(env, key);
  auto auth = [&](std::string_view leaf) -> auto& {
    return values[fmt::format("{}.{}", k_auth, leaf)];
  };
  // A token wins over a username and password, which count only together.
  if (auth("token") || !auth("username") || !auth("password")) {
    auth("username").reset();
    auth("password").reset();
  }
  // Unset keys still create their tables: this layer has every table.
  for (const auto& key : k_key_table) {
    key.member.set(config, values[std::string(key.name)], nullptr);
  }
  auto& ai = *config.corvane->ai;

  // Relative paths in variables are taken against the current directory; an
  // unreadable file leaves its value unset, since the overlay never fails.
  auto as_given = [](const std::filesystem::path& path, std::string_view) { return path; };
  for (auto resolve : {resolve_template, resolve_instructions}) {
    try {
      resolve(ai, as_given);
    } catch (const std::exception& error) {
      CORVANE_WARN(k_log, "Error processing {}: {}", config.source.display(), error.what());
    }
  }
  return config;
}

std::vector<std::string> number_problems(const system::Environment& env) {
  std::vector<std::string> problems;
  for (const auto& key : k_key_table) {
    if (key.kind != Kind::Count || key.env.name == nullptr) continue;
    auto text = env_text(env, key.env.name);
    // Empty is how a variable is switched off.
    if (text && !text->empty() && !count_word(*text)) {
      problems.push_back(
          fmt::format("Unrecognized value for {}: '{}'. Expected a whole number; ignoring it.",
                      key.env.name, *text));
    }
  }
  return problems;
}

Config parse_config(std::string_view text) {
  auto document = toml_text::parse(text);
  Config config;
  std::string_view current;  // the table of the previous key
  const toml::table* table = nullptr;
  // The walk follows the known keys, not the document, so a key the model does not have is passed
  // over without an error.
  for (const auto& key : k_key_table) {
    if (key.table() != k_auth) {
      // The lookup is repeated only when the table changes. A null result is kept as well, so the
      // other keys of an absent table are skipped cheaply.
      if (key.table() != current) table = table_named(document, key.table());
      // A table that is present is created in the model even with no known key.
      if (table != nullptr) key.member.set(config, value_at(*table, key), nullptr);
    } else if (current != k_auth) {
      const auto* broker = table_named(document, "broker");
      if (auto auth = broker != nullptr ? auth_at(*broker) : std::nullopt) {
        // Setting no value just makes sure that the broker table exists, which the next line
        // dereferences.
        key.member.set(config, std::nullopt, nullptr);
        config.broker->auth = auth;
      }
    }
    current = key.table();
  }
  return config;
}

void resolve_files(Config& config, const std::filesystem::path& config_file, FileReach reach) {
  if (!config.corvane || !config.corvane->ai) return;
  auto locate = [&](const std::filesystem::path& path, std::string_view key) {
    if (!path.is_absolute() && !config_file.has_relative_path()) throw Error("No parent found");
    auto located = path.is_absolute() ? path : config_file.parent_path() / path;
    if (reach == FileReach::ItsFolder) {
      // Links are followed: a link inside the folder may lead anywhere.
      std::error_code error;
      auto folder = std::filesystem::weakly_canonical(
          std::filesystem::absolute(config_file, error).parent_path(), error);
      auto target =
          std::filesystem::weakly_canonical(std::filesystem::absolute(located, error), error);
      if (error || !system::is_within(target, folder)) {
        throw Error(
            fmt::format("{} names {}, outside the folder of {}; a local configuration "
                        "file may only name files in its own folder or below",
                        key, system::display_path(path), system::display_path(config_file)));
      }
      // Git's own files hold a clone's remotes and their credentials.
      if (vcs::git_checks::inside_git_directory(target, folder)) {
        throw Error(
            fmt::format("{} names {}, inside a Git directory of {}; a local configuration "
                        "file may never name Git's own files",
                        key, system::display_path(path), system::display_path(config_file)));
      }
    }
    return located;
  };
  resolve_template(*config.corvane->ai, locate);
  resolve_instructions(*config.corvane->ai, locate);
}

Config config_from_bytes(std::string bytes, const std::filesystem::path& path, FileReach reach) {
  auto fingerprint = text::sha256_hex(bytes);
  auto config = parse_config(inputs::checked_text(std::move(bytes)));
  resolve_files(config, path, reach);
  config.source = Source{};
  config.fingerprint = std::move(fingerprint);
  return config;
}

Config read_config_file(const std::filesystem::path& path, FileReach reach) {
  CORVANE_DEBUG(k_log, "Reading configuration from {}", system::display_path(path));
  return config_from_bytes(system::read_file(path), path, reach);
}

void merge(Config& target, const Config& other) {
  // A table the target lacks starts as the defaults have it.
  const auto defaults = default_config();
  // A key unset in other leaves the target's value alone, so a layer can override a setting but
  // cannot clear it. The target's source is not touched either.
  for (const auto& key : k_key_table) {
    if (auto value = key.member.get(other)) key.member.set(target, value, &defaults);
  }
  // The resolved texts are not in the key table and need their own copy. As they are resolved per
  // layer, an upper layer's inline template replaces the text loaded through a lower layer's
  // template-path.
  if (other.corvane && other.corvane->ai) {
    const auto& ai = *other.corvane->ai;
    if (ai.resolved_template) ai_of(target).resolved_template = ai.resolved_template;
    if (ai.resolved_additional_instructions) {
      ai_of(target).resolved_additional_instructions = ai.resolved_additional_instructions;
    }
  }
  if (const auto& settings = other.settings) {
    auto& into = target.settings ? *target.settings : target.settings.emplace();
    copy_present(into.config_file, settings->config_file);
    copy_present(into.progress, settings->progress);
    copy_present(into.color, settings->color);
    copy_present(into.output_level, settings->output_level);
  }
}

Config masked(Config config) {
  for (const auto& key : k_key_table) {
    // An unset secret stays unset, so the output still shows whether one is configured. The user
    // name is of kind Text and remains readable.
    if (key.kind == Kind::Secret && key.member.get(config)) {
      key.member.set(config, std::string(k_masked), nullptr);
    }
  }
  return config;
}

toml::table to_toml(const Config& config) {
  toml::table root;
  for (const auto& ordered : ordered_tables(config)) {
    toml::table* table = &root;
    for (const auto& segment : segments_of(ordered.name)) {
      // emplace returns the existing entry if there is one, so "corvane.ai" goes down into the
      // "corvane" table made earlier and does not replace it.
      table = table->emplace<toml::table>(segment).first->second.as_table();
    }
    for (const auto& [key, leaf] : ordered.keys) {
      // The visit hands over the concrete type, so a flag becomes a TOML boolean and not a string.
      std::visit([&, &key = key](const auto& value) { table->insert(key, value); }, leaf);
    }
  }
  return root;
}

std::string to_toml_document(const Config& config) {
  std::string out;
  for (const auto& table : ordered_tables(config)) {
    // A table holding only tables is implied by their headers.
    if (table.keys.empty() && table.has_subtables) continue;
    std::string header;
    for (const auto& segment : segments_of(table.name)) {
      if (!header.empty()) header += '.';
      header += toml_text::key(segment);
    }
    if (!out.empty()) out += '\n';
    out += fmt::format("[{}]\n", header);
    for (const auto& [key, leaf] : table.keys) {
      out += fmt::format("{} = {}\n", toml_text::key(key), toml_edit::value_text(leaf));
    }
  }
  return out;
}

}  // namespace corvane_ai::config
