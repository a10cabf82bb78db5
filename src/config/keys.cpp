/*
 * Maps dotted key names to places in Config through one constant table, whose rows pair a name
 * with its variable, its kind and three functions: get, has_table and set. Member pointers given
 * as template arguments generate those functions for keys in plain tables, while the broker
 * credentials have their own because they share a variant. The lookups further down search the
 * table by name and go through the row's getter, so they need no knowledge of where a key lives.
 * The credential check combines such lookups over the merged configuration and its layers.
 */
#include "config/keys.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "config/env_names.hpp"
#include "error.hpp"
#include "system/environment.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::config {

namespace {

namespace names = env_names;
using Credentials = BrokerAuth::UsernamePassword;

// The callers pass decltype of a reference, so the reference and const must come off before
// value_type can be named.
template <typename Optional>
using ValueOf = typename std::remove_cvref_t<Optional>::value_type;

// The optional member at the end of the chain of members, or null when a
// table on the way is missing.
template <auto First, auto... Rest, typename Object>
auto find(const Object& object) {
  const auto& member = object.*First;
  if constexpr (sizeof...(Rest) == 0) {
    // The address of the optional itself, so a caller can tell an unset key (pointer to an empty
    // optional) from a missing table (null).
    return &member;
  } else {
    return member ? find<Rest...>(*member) : decltype(find<Rest...>(*member)){};
  }
}

// The optional member at the end of the chain, with the tables on the way
// created as `base` has them, or empty.
template <auto First, auto... Rest, typename Object>
auto& reach(Object& object, const Object* base) {
  auto& member = object.*First;
  if constexpr (sizeof...(Rest) == 0) {
    return member;
  } else {
    // Follows `base` one level down in step with the object, and stays null from the first table
    // that `base` lacks.
    const auto* from = base != nullptr && base->*First ? &*(base->*First) : nullptr;
    // The copy takes the whole table, sibling keys and nested tables included. A table already
    // present is left as it is, even where `base` has more in it.
    if (!member) member = from != nullptr ? *from : ValueOf<decltype(member)>{};
    return reach<Rest...>(*member, from);
  }
}

// A key held in plain tables, named by the members leading to it.
template <auto... Chain>
constexpr Member plain() {
  // Member holds plain function pointers, to which only lambdas without captures convert; that is
  // why the chain is a template parameter and not an argument.
  return {
      [](const Config& config) -> std::optional<Value> {
        const auto* member = find<Chain...>(config);
        if (member == nullptr || !*member) return std::nullopt;
        return Value(**member);
      },
      [](const Config& config) { return find<Chain...>(config) != nullptr; },
      [](Config& config, const std::optional<Value>& value, const Config* base) {
        auto& member = reach<Chain...>(config, base);
        // The variant must hold the member's own type, or std::get throws. Without a value the
        // call to reach has still created the tables on the way.
        if (value) member = std::get<ValueOf<decltype(member)>>(*value);
      },
  };
}

// `broker.auth` is one table whichever alternative it holds.
bool has_auth(const Config& config) { return config.broker && config.broker->auth; }

constexpr Member k_token = {
    [](const Config& config) -> std::optional<Value> {
      if (!has_auth(config)) return std::nullopt;
      const auto* token = std::get_if<BrokerAuth::Token>(&config.broker->auth->value);
      if (token == nullptr) return std::nullopt;
      return token->token;
    },
    has_auth,
    // A token replaces whatever the table held.
    [](Config& config, const std::optional<Value>& value, const Config* base) {
      // The chain stops at the optional `auth`, so `base` can supply it only as part of a copied
      // broker table, not when the broker table is already there.
      auto& auth = reach<&Config::broker, &Broker::auth>(config, base);
      if (value) auth = BrokerAuth{BrokerAuth::Token{std::get<std::string>(*value)}};
    },
};

// The username or the password: set alone, it keeps the other one and
// replaces a token.
template <auto Field>
constexpr Member credential() {
  return {
      [](const Config& config) -> std::optional<Value> {
        if (!has_auth(config)) return std::nullopt;
        const auto* credentials = std::get_if<Credentials>(&config.broker->auth->value);
        if (credentials == nullptr || !(credentials->*Field)) return std::nullopt;
        return *(credentials->*Field);
      },
      has_auth,
      [](Config& config, const std::optional<Value>& value, const Config* base) {
        auto& auth = reach<&Config::broker, &Broker::auth>(config, base);
        if (!value) return;
        // With a token in the table, setting the user name "u" starts from an empty pair and
        // leaves the password unset; setting the password "p" next finds a pair and keeps "u".
        if (!auth || !std::holds_alternative<Credentials>(auth->value)) {
          auth = BrokerAuth{Credentials{}};
        }
        std::get<Credentials>(auth->value).*Field = std::get<std::string>(*value);
      },
  };
}

// The kind must agree with the member's type: Path with a path, Boolean with a bool, Count with a
// 64-bit count, and Text, Url and Secret with a string. The setters take that alternative out of
// the variant. Row order also matters to nearest_key, where the earlier row wins a tie.
constexpr Key k_keys[] = {
    {"pact.plugin-dir",
     {names::k_plugin_dir},
     Kind::Path,
     plain<&Config::pact, &Pact::plugin_dir>()},
    {"pact.data-home", {names::k_data_home}, Kind::Path, plain<&Config::pact, &Pact::data_home>()},
    {"pact.do-not-track",
     {.name = names::k_do_not_track, .any_value_is_true = true},
     Kind::Boolean,
     plain<&Config::pact, &Pact::do_not_track>()},
    {"broker.base-url",
     {names::k_broker_base_url},
     Kind::Url,
     plain<&Config::broker, &Broker::base_url>()},
    {"broker.auth.token", {names::k_broker_token}, Kind::Secret, k_token},
    {"broker.auth.username",
     {names::k_broker_username},
     Kind::Text,
     credential<&Credentials::username>()},
    {"broker.auth.password",
     {names::k_broker_password},
     Kind::Secret,
     credential<&Credentials::password>()},
    {"corvane.native-tls",
     {names::k_native_tls},
     Kind::Boolean,
     plain<&Config::corvane, &Corvane::native_tls>()},
    {"corvane.ai.root-path",
     {names::k_root_path},
     Kind::Text,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::root_path>()},
    {"corvane.ai.template",
     {names::k_template},
     Kind::Text,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::template_>()},
    {"corvane.ai.template-path",
     {names::k_template_path},
     Kind::Path,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::template_path>()},
    {"corvane.ai.additional-instructions",
     {names::k_instructions},
     Kind::Text,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::additional_instructions>()},
    {"corvane.ai.additional-instructions-path",
     {names::k_instructions_path},
     Kind::Path,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::additional_instructions_path>()},
    {"corvane.ai.max-credits",
     {names::k_max_credits},
     Kind::Count,
     plain<&Config::corvane, &Corvane::ai, &CorvaneAi::max_credits>()},
};

}  // namespace

// A view of the array above, not a copy; both last for the whole program.
extern const std::span<const Key> k_key_table = k_keys;

std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t count = 0;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, count);
  // The end check refuses "12x", where reading stops at the x. Empty text, a sign or a leading
  // space fails in from_chars, as does a number beyond 64 bits; 9223372036854775808 fits in 64
  // bits but is one above k_max_count.
  if (error != std::errc{} || end != last || count > k_max_count) return std::nullopt;
  return count;
}

std::optional<Kind> kind_of(std::string_view name) {
  const auto* found = std::ranges::find(k_keys, name, &Key::name);
  if (found == std::end(k_keys)) return std::nullopt;
  return found->kind;
}

namespace {

// Levenshtein distance kept in a single row: after round i, row[j] is the distance between the
// first i characters of `a` and the first j of `b`. For "ab" and "b" the row goes from 0 1 to 1 1
// to 2 1, giving 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saves the previous round's value before it is overwritten, since the next column needs it
      // as its diagonal.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string_view> nearest_key(std::string_view name) {
  std::optional<std::string_view> nearest;
  // One above the allowed distance, because the comparison below is strict: a name of 10
  // characters gives 4, so at most 3 edits pass.
  std::size_t best = name.size() / 3 + 1;
  for (const auto& key : k_keys) {
    if (auto distance = edit_distance(name, key.name); distance < best) {
      best = distance;
      nearest = key.name;
    }
  }
  if (nearest) return nearest;
  auto dot = name.rfind('.');
  // A name ending in a dot has an empty last part, which every key's last part would contain.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  auto table = name.substr(0, dot);
  auto leaf = name.substr(dot + 1);
  for (const auto& key : k_keys) {
    if (key.table() != table) continue;
    if (key.leaf().find(leaf) != std::string_view::npos ||
        leaf.find(key.leaf()) != std::string_view::npos) {
      return key.name;
    }
  }
  return std::nullopt;
}

namespace {

// The name must be in the table, since the search result is dereferenced unchecked; kind_of is the
// lookup for names that may be unknown.
const Key& key_named(std::string_view name) { return *std::ranges::find(k_keys, name, &Key::name); }

}  // namespace

std::optional<Value> key_value(const Config& config, std::string_view name) {
  return key_named(name).member.get(config);
}

// The result points into `layers`, so it lasts only as long as that vector is left unchanged.
const Config* layer_setting(const std::vector<Config>& layers, std::string_view name) {
  const auto& key = key_named(name);
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    // Tests presence, not the value: a layer that sets false or an empty string counts as setting
    // the key.
    if (key.member.get(*layer)) return &*layer;
  }
  return nullptr;
}

namespace {
// These keys must hold strings, as check_credentials reads them with std::get<std::string>.
constexpr Credential k_credentials[] = {
    {"broker.auth.token", "token"},
    {"broker.auth.username", "user name"},
    {"broker.auth.password", "password"},
};
}  // namespace

void check_credentials(const std::vector<Config>& layers, const Config& effective) {
  for (auto [name, what] : k_credentials) {
    const auto& key = key_named(name);
    auto value = key.member.get(effective);
    if (!value || !text::has_control(std::get<std::string>(*value))) continue;
    // The highest layer holding the value in force is where it came from.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
      // Compares optionals, so a layer without the key differs from the value in force and is
      // passed over.
      if (key.member.get(*layer) != value) continue;
      auto origin = layer->source.kind == Source::Kind::Environment && key.env.name != nullptr
                        ? std::string(key.env.name)
                        : fmt::format("{} in {}", name, layer->source.display());
      throw Error(
          fmt::format("The {} from {} holds a control character; nothing was sent", what, origin));
    }
    // Reached when no layer holds the value in force; the error is still thrown, without an
    // origin.
    throw Error(fmt::format("The {} holds a control character; nothing was sent", what));
  }
}

}  // namespace corvane_ai::config
