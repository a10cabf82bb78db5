#include "config/keys.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/env_names.hpp"
#include "config/to_toml.hpp"
#include "system/environment.hpp"

// Each row of the key table against a file, the environment and the written
// TOML: a row wired to the wrong member, kind or variable fails here.
namespace corvane_ai::config {
namespace {

namespace names = system::env_names;

// A value of the row's kind, told apart from every other row's.
Value sample(const Key& key) {
  switch (key.kind) {
    case Kind::Boolean:
      return false;  // set, though false
    case Kind::Path:
      return std::filesystem::path("dir") / key.leaf();
    case Kind::Count:
      return std::uint64_t{0};  // set, though zero
    case Kind::Text:
    case Kind::Url:
    case Kind::Secret:
      break;
  }
  return "value of " + std::string(key.name);
}

// A variable's text, and the value it gives its key.
std::pair<std::string, Value> from_env(const Key& key) {
  auto value = sample(key);
  if (const auto* path = std::get_if<std::filesystem::path>(&value)) return {path->string(), value};
  if (std::holds_alternative<bool>(value)) return {"true", true};
  if (const auto* count = std::get_if<std::uint64_t>(&value)) {
    return {std::to_string(*count), value};
  }
  return {std::get<std::string>(value), value};
}

// The value read back for `key`, and none for every other key.
void expect_only(const Config& config, const Key& key, const Value& value) {
  for (const auto& other : k_key_table) {
    auto expected = &other == &key ? std::optional(value) : std::nullopt;
    EXPECT_EQ(other.member.get(config), expected) << other.name;
  }
}

TEST(ConfigKeys, EachRowRoundTripsThroughTheWrittenFileAndIsMaskedWhenSecret) {
  for (const auto& key : k_key_table) {
    SCOPED_TRACE(key.name);
    Config config;
    key.member.set(config, sample(key), nullptr);
    auto text = to_toml_document(config);
    expect_only(parse_config(text), key, sample(key));

    auto hidden = key.kind == Kind::Secret ? Value(std::string("********")) : sample(key);
    expect_only(masked(config), key, hidden);
  }
}

TEST(ConfigKeys, EachVariableFillsItsKey) {
  // Every variable but the token, which would win over username and password.
  const auto& token = *std::ranges::find(k_key_table, "broker.auth.token", &Key::name);
  system::Environment::Values all;
  for (const auto& key : k_key_table) {
    if (key.env.name != nullptr && &key != &token) all[key.env.name] = from_env(key).first;
  }
  auto config = from_environment(system::Environment::of(all));
  for (const auto& key : k_key_table) {
    std::optional<Value> expected;
    if (key.env.name != nullptr && &key != &token) expected = from_env(key).second;
    EXPECT_EQ(key.member.get(config), expected) << key.name;
  }
  auto [text, value] = from_env(token);
  expect_only(from_environment(system::Environment::of({{token.env.name, text}})), token, value);

  // Values that are not UTF-8 count as unset.
  for (auto& entry : all) entry.second = "\xff";
  auto unset = from_environment(system::Environment::of(all));
  for (const auto& key : k_key_table) EXPECT_FALSE(key.member.get(unset)) << key.name;
}

TEST(ConfigKeys, VariablesAreThoseOfTheEnvironmentNames) {
  // The variables the program reads for other purposes than a key.
  const std::set<std::string_view> others = {names::k_log,
                                             env_names::k_config_file,
                                             names::k_pact_tests,
                                             names::k_xdg_config_home,
                                             names::k_home,
                                             names::k_appdata,
                                             names::k_userprofile,
                                             names::k_no_color,
                                             names::k_clicolor_force,
                                             names::k_clicolor,
                                             names::k_term,
                                             names::k_ci,
                                             names::k_http_timeout,
                                             names::k_ssl_client_cert,
                                             names::k_ssl_cert_file,
                                             names::k_ssl_cert_dir};
  std::set<std::string_view> proxies;
  for (auto [upper, lower] : names::k_proxies) proxies.insert({upper, lower});
  std::vector<std::string_view> of_keys;
  for (const auto* name : env_names::k_all) {
    if (!others.contains(name) && !proxies.contains(name)) of_keys.push_back(name);
  }
  std::vector<std::string_view> in_table;
  for (const auto& key : k_key_table) {
    if (key.env.name != nullptr) in_table.push_back(key.env.name);
  }
  EXPECT_THAT(in_table, testing::UnorderedElementsAreArray(of_keys));
}

}  // namespace
}  // namespace corvane_ai::config
