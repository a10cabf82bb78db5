#include "config/config.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "config/to_toml.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"
#include "logging/logging.hpp"
#include "util/common.hpp"
#include "util/environment.hpp"
#include "util/paths.hpp"
#include "util/toml_text.hpp"

namespace corvane_ai::config {

namespace toml_text = util::toml_text;

namespace {

constexpr const char* k_log = "corvane_ai::config";
constexpr const char* k_masked = "********";

// ---- Reading a parsed document into the model, with type checks ----

[[noreturn]] void wrong_type(const toml::node& node, std::string_view path,
                             std::string_view expected) {
  const auto& at = node.source().begin;
  throw Error(fmt::format("Error while reading '{}': expected {}, saw {} (line {}, column {})",
                          path, expected, toml_text::type_name(node), at.line, at.column));
}

const toml::table* table_at(const toml::table& parent, std::string_view key,
                            std::string_view path) {
  const auto* node = parent.get(key);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) wrong_type(*node, path, "a table");
  return node->as_table();
}

std::optional<std::string> string_at(const toml::table& parent, std::string_view key,
                                     std::string_view path) {
  const auto* node = parent.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_string()) wrong_type(*node, path, "a string");
  return node->as_string()->get();
}

std::optional<bool> bool_at(const toml::table& parent, std::string_view key,
                            std::string_view path) {
  const auto* node = parent.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_boolean()) wrong_type(*node, path, "a boolean");
  return node->as_boolean()->get();
}

std::optional<std::filesystem::path> path_at(const toml::table& parent, std::string_view key,
                                             std::string_view path) {
  auto text = string_at(parent, key, path);
  if (!text) return std::nullopt;
  return util::path_from_utf8(*text);
}

std::optional<BrokerAuth> auth_at(const toml::table& broker) {
  const auto* node = broker.get("auth");
  if (node == nullptr) return std::nullopt;
  const Error mismatch("data did not match any variant of untagged enum BrokerAuth");
  const auto* table = node->as_table();
  if (table == nullptr) throw mismatch;
  if (const auto* token = table->get("token"); token != nullptr && token->is_string()) {
    return BrokerAuth{BrokerAuth::Token{token->as_string()->get()}};
  }
  BrokerAuth::UsernamePassword credentials;
  for (auto [key, member] : {std::pair{"username", &credentials.username},
                             std::pair{"password", &credentials.password}}) {
    if (const auto* value = table->get(key)) {
      if (!value->is_string()) throw mismatch;
      *member = value->as_string()->get();
    }
  }
  return BrokerAuth{credentials};
}

CorvaneAi ai_from(const toml::table& table) {
  CorvaneAi ai;
  ai.root_path = string_at(table, "root-path", "corvane.ai.root-path");
  ai.template_ = string_at(table, "template", "corvane.ai.template");
  ai.template_path = path_at(table, "template-path", "corvane.ai.template-path");
  ai.additional_instructions =
      string_at(table, "additional-instructions", "corvane.ai.additional-instructions");
  ai.additional_instructions_path =
      path_at(table, "additional-instructions-path", "corvane.ai.additional-instructions-path");
  return ai;
}

// ---- Template and instruction files ----

using Locate = std::function<std::filesystem::path(const std::filesystem::path&)>;

void resolve_template(CorvaneAi& ai, const Locate& locate) {
  if (ai.template_ && ai.template_path) {
    CORVANE_WARN(k_log, "Both template and template-path are set. Using template-path.");
  }
  if (ai.template_path) {
    auto path = locate(*ai.template_path);
    CORVANE_DEBUG(k_log, "Reading template file {}", util::utf8_path(path));
    try {
      ai.resolved_template = inputs::file_input_from_path(path);
    } catch (const std::exception& error) {
      throw Error(
          fmt::format("Failed to read template file {}: {}", util::utf8_path(path), error.what()));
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
    auto path = locate(*ai.additional_instructions_path);
    CORVANE_DEBUG(k_log, "Reading additional instructions file {}", util::utf8_path(path));
    try {
      ai.resolved_additional_instructions = inputs::read_text_file(path);
    } catch (const std::exception& error) {
      throw Error(fmt::format("Failed to read additional instructions file {}: {}",
                              util::utf8_path(path), error.what()));
    }
  } else if (ai.additional_instructions) {
    ai.resolved_additional_instructions = ai.additional_instructions;
  }
}

// ---- Environment ----

// Unset and non-UTF-8 values count as unset.
std::optional<std::string> env_text(const util::Environment& env, const char* name) {
  auto value = env.get(name);
  if (value && !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> env_path(const util::Environment& env, const char* name) {
  auto value = env_text(env, name);
  if (!value) return std::nullopt;
  return util::path_from_utf8(*value);
}

// The same words as the command-line fallback of --native-tls.
bool native_tls_word(const std::string& value) {
  if (auto flag = util::parse_bool_word(value)) return *flag;
  CORVANE_WARN(k_log, "Unrecognized value for CORVANE_NATIVE_TLS: '{}'. Defaulting to false.",
               value);
  return false;
}

// ---- Merge ----

template <typename T>
void copy_present(std::optional<T>& target, const std::optional<T>& value) {
  if (value) target = value;
}

CorvaneAi& ai_of(Config& config) {
  if (!config.corvane) config.corvane = default_corvane();
  if (!config.corvane->ai) config.corvane->ai = default_corvane().ai;
  return *config.corvane->ai;
}

void merge_auth(Config& target, const BrokerAuth& auth) {
  const auto* credentials = std::get_if<BrokerAuth::UsernamePassword>(&auth.value);
  if (credentials != nullptr && !credentials->username && !credentials->password) return;
  if (!target.broker) target.broker = Broker{};
  auto& current = target.broker->auth;
  auto* current_credentials =
      current ? std::get_if<BrokerAuth::UsernamePassword>(&current->value) : nullptr;
  if (credentials != nullptr && current_credentials != nullptr) {
    copy_present(current_credentials->username, credentials->username);
    copy_present(current_credentials->password, credentials->password);
  } else {
    current = auth;
  }
}

// ---- Serialisation ----

using Leaf = std::variant<std::string, bool>;

// One table of the model with its keys in declaration order.
struct OrderedTable {
  std::vector<std::string> path;
  std::vector<std::pair<std::string, Leaf>> keys;
  bool has_subtables = false;
};

template <typename T>
void add_key(OrderedTable& table, const char* key, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    table.keys.emplace_back(key, value->string());
  } else {
    table.keys.emplace_back(key, *value);
  }
}

std::vector<OrderedTable> ordered_tables(const Config& config) {
  std::vector<OrderedTable> tables;
  if (const auto& pact = config.pact) {
    auto& table = tables.emplace_back(OrderedTable{{"pact"}});
    add_key(table, "plugin-dir", pact->plugin_dir);
    add_key(table, "data-home", pact->data_home);
    add_key(table, "do-not-track", pact->do_not_track);
  }
  if (const auto& broker = config.broker) {
    auto& table = tables.emplace_back(OrderedTable{{"broker"}});
    add_key(table, "base-url", broker->base_url);
    table.has_subtables = broker->auth.has_value();
    if (broker->auth) {
      auto& auth = tables.emplace_back(OrderedTable{{"broker", "auth"}});
      if (const auto* token = std::get_if<BrokerAuth::Token>(&broker->auth->value)) {
        auth.keys.emplace_back("token", token->token);
      } else {
        const auto& credentials = std::get<BrokerAuth::UsernamePassword>(broker->auth->value);
        add_key(auth, "username", credentials.username);
        add_key(auth, "password", credentials.password);
      }
    }
  }
  if (const auto& corvane = config.corvane) {
    auto& table = tables.emplace_back(OrderedTable{{"corvane"}});
    add_key(table, "native-tls", corvane->native_tls);
    table.has_subtables = corvane->ai.has_value();
    if (const auto& ai = corvane->ai) {
      auto& ai_table = tables.emplace_back(OrderedTable{{"corvane", "ai"}});
      add_key(ai_table, "root-path", ai->root_path);
      add_key(ai_table, "template", ai->template_);
      add_key(ai_table, "template-path", ai->template_path);
      add_key(ai_table, "additional-instructions", ai->additional_instructions);
      add_key(ai_table, "additional-instructions-path", ai->additional_instructions_path);
    }
  }
  return tables;
}

std::string leaf_text(const Leaf& leaf) {
  if (const auto* flag = std::get_if<bool>(&leaf)) return *flag ? "true" : "false";
  return toml_text::basic_string(std::get<std::string>(leaf));
}

}  // namespace

std::string Source::display() const {
  switch (kind) {
    case Kind::Environment:
      return "environment variables";
    case Kind::Explicit:
      return "explicit configuration at " + util::utf8_path(path);
    case Kind::Local:
      return "local configuration at " + util::utf8_path(path);
    case Kind::User:
      return "user configuration at " + util::utf8_path(path);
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
  corvane.ai->root_path = std::string(k_default_root_path);
  return corvane;
}

Config default_config() {
  Config config;
  config.source = Source{Source::Kind::Default, {}};
  config.corvane = default_corvane();
  return config;
}

Config from_environment(const util::Environment& env) {
  namespace names = util::env_names;
  CORVANE_DEBUG(k_log, "Reading configuration from environment variables");
  Config config;
  config.source = Source{Source::Kind::Environment, {}};
  auto& pact = config.pact.emplace();
  pact.plugin_dir = env_path(env, names::k_plugin_dir);
  pact.data_home = env_path(env, names::k_data_home);
  if (env_text(env, names::k_do_not_track)) pact.do_not_track = true;

  auto& broker = config.broker.emplace();
  broker.base_url = env_text(env, names::k_broker_base_url);
  auto token = env_text(env, names::k_broker_token);
  auto username = env_text(env, names::k_broker_username);
  auto password = env_text(env, names::k_broker_password);
  if (token) {
    broker.auth = BrokerAuth{BrokerAuth::Token{*token}};
  } else if (username && password) {
    broker.auth = BrokerAuth{BrokerAuth::UsernamePassword{username, password}};
  }

  auto& corvane = config.corvane.emplace();
  if (auto value = env_text(env, names::k_native_tls)) corvane.native_tls = native_tls_word(*value);
  auto& ai = corvane.ai.emplace();
  ai.root_path = env_text(env, names::k_root_path);
  ai.template_path = env_path(env, names::k_template_path);
  ai.template_ = env_text(env, names::k_template);
  ai.additional_instructions_path = env_path(env, names::k_instructions_path);
  ai.additional_instructions = env_text(env, names::k_instructions);

  // Relative paths in variables are taken against the current directory; an
  // unreadable file leaves its value unset, since the overlay never fails.
  auto as_given = [](const std::filesystem::path& path) { return path; };
  for (auto resolve : {resolve_template, resolve_instructions}) {
    try {
      resolve(ai, as_given);
    } catch (const std::exception& error) {
      CORVANE_WARN(k_log, "Error processing {}: {}", config.source.display(), error.what());
    }
  }
  return config;
}

Config parse_config(std::string_view text) {
  auto document = toml_text::parse(text);
  Config config;
  if (const auto* pact = table_at(document, "pact", "pact")) {
    config.pact = Pact{path_at(*pact, "plugin-dir", "pact.plugin-dir"),
                       path_at(*pact, "data-home", "pact.data-home"),
                       bool_at(*pact, "do-not-track", "pact.do-not-track")};
  }
  if (const auto* broker = table_at(document, "broker", "broker")) {
    config.broker = Broker{string_at(*broker, "base-url", "broker.base-url"), auth_at(*broker)};
  }
  if (const auto* corvane = table_at(document, "corvane", "corvane")) {
    auto& target = config.corvane.emplace();
    target.native_tls = bool_at(*corvane, "native-tls", "corvane.native-tls");
    if (const auto* ai = table_at(*corvane, "ai", "corvane.ai")) target.ai = ai_from(*ai);
  }
  return config;
}

void resolve_files(Config& config, const std::filesystem::path& config_file) {
  if (!config.corvane || !config.corvane->ai) return;
  auto locate = [&](const std::filesystem::path& path) {
    if (path.is_absolute()) return path;
    if (!config_file.has_relative_path()) throw Error("No parent found");
    return config_file.parent_path() / path;
  };
  resolve_template(*config.corvane->ai, locate);
  resolve_instructions(*config.corvane->ai, locate);
}

Config read_config_file(const std::filesystem::path& path) {
  CORVANE_DEBUG(k_log, "Reading configuration from {}", util::utf8_path(path));
  auto config = parse_config(inputs::read_text_file(path));
  resolve_files(config, path);
  config.source = Source{};
  return config;
}

void merge(Config& target, const Config& other) {
  if (const auto& pact = other.pact) {
    if (pact->plugin_dir || pact->data_home || pact->do_not_track) {
      auto& into = target.pact ? *target.pact : target.pact.emplace();
      copy_present(into.plugin_dir, pact->plugin_dir);
      copy_present(into.data_home, pact->data_home);
      copy_present(into.do_not_track, pact->do_not_track);
    }
  }
  if (const auto& broker = other.broker) {
    if (broker->base_url) {
      if (!target.broker) target.broker = Broker{};
      target.broker->base_url = broker->base_url;
    }
    if (broker->auth) merge_auth(target, *broker->auth);
  }
  if (const auto& settings = other.settings) {
    auto& into = target.settings ? *target.settings : target.settings.emplace();
    copy_present(into.config_file, settings->config_file);
    copy_present(into.progress, settings->progress);
    copy_present(into.color, settings->color);
    copy_present(into.output_level, settings->output_level);
  }
  if (const auto& corvane = other.corvane) {
    if (corvane->native_tls) {
      if (!target.corvane) target.corvane = default_corvane();
      target.corvane->native_tls = corvane->native_tls;
    }
    if (const auto& ai = corvane->ai) {
      auto copy = [&](auto member) {
        if (ai.value().*member) ai_of(target).*member = ai.value().*member;
      };
      copy(&CorvaneAi::root_path);
      copy(&CorvaneAi::template_);
      copy(&CorvaneAi::template_path);
      copy(&CorvaneAi::additional_instructions);
      copy(&CorvaneAi::additional_instructions_path);
      copy(&CorvaneAi::resolved_template);
      copy(&CorvaneAi::resolved_additional_instructions);
    }
  }
}

Config masked(Config config) {
  if (config.broker && config.broker->auth) {
    auto& auth = config.broker->auth->value;
    if (auto* token = std::get_if<BrokerAuth::Token>(&auth)) {
      token->token = k_masked;
    } else if (auto& password = std::get<BrokerAuth::UsernamePassword>(auth).password) {
      password = k_masked;
    }
  }
  return config;
}

toml::table to_toml(const Config& config) {
  toml::table root;
  for (const auto& ordered : ordered_tables(config)) {
    toml::table* table = &root;
    for (const auto& segment : ordered.path) {
      table = table->emplace<toml::table>(segment).first->second.as_table();
    }
    for (const auto& [key, leaf] : ordered.keys) {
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
    for (const auto& segment : table.path) {
      if (!header.empty()) header += '.';
      header += toml_text::key(segment);
    }
    if (!out.empty()) out += '\n';
    out += fmt::format("[{}]\n", header);
    for (const auto& [key, leaf] : table.keys) {
      out += fmt::format("{} = {}\n", toml_text::key(key), leaf_text(leaf));
    }
  }
  return out;
}

}  // namespace corvane_ai::config
