#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.hpp"

namespace corvane_ai::config {

// What a key holds, which decides how `config set` writes it and whether it
// is shown masked.
enum class Kind { Text, Url, Boolean, Path, Secret, Count };

// A key's value as the model holds it: text, boolean, path or count.
using Value = std::variant<std::string, bool, std::filesystem::path, std::uint64_t>;

// The largest count: TOML integers are signed 64-bit.
inline constexpr std::uint64_t k_max_count = INT64_MAX;

// The count `text` writes in decimal digits alone, as a variable or `config
// set` gives it; none for anything else or above `k_max_count`.
std::optional<std::uint64_t> parse_count(std::string_view text);

// Where a key's value lives in `Config`.
struct Member {
  // The value, when set.
  std::optional<Value> (*get)(const Config&);
  // Whether the table holding the key is there, set or not.
  bool (*has_table)(const Config&);
  // Stores `value`; with no value, only creates the tables holding the key.
  // A missing table is copied from `base` when that has it, else empty.
  void (*set)(Config&, const std::optional<Value>& value, const Config* base);
};

// The environment variable that sets a key.
struct EnvVar {
  const char* name = nullptr;  // none sets the key
  // Set to anything, "false" included, it means true.
  bool any_value_is_true = false;
};

struct Key {
  std::string_view name;  // dotted, as `config get` takes it
  EnvVar env;
  Kind kind;
  Member member;

  // "broker.auth" of "broker.auth.token".
  std::string_view table() const { return name.substr(0, name.rfind('.')); }
  // "token" of "broker.auth.token".
  std::string_view leaf() const { return name.substr(name.rfind('.') + 1); }
};

// Every key of the model, tables and keys in the order they are written; the
// keys of one table are adjacent.
extern const std::span<const Key> k_key_table;

// The kind of the key `name`; none when the model has no such key.
std::optional<Kind> kind_of(std::string_view name);

// The key `name` most likely meant when it is not a key of the table: the
// nearest by edit distance (at most a third of its length), else one of the
// same table whose last part holds the other's ("broker.url" gives
// "broker.base-url"). None when no key is near.
std::optional<std::string_view> nearest_key(std::string_view name);

// The value of the key `name` in `config`, when set.
std::optional<Value> key_value(const Config& config, std::string_view name);

// The highest layer of `layers` (lowest precedence first) that sets the key
// `name`: where its value in force comes from. None when no layer sets it.
const Config* layer_setting(const std::vector<Config>& layers, std::string_view name);

// A key that holds a credential, and what messages call it.
struct Credential {
  std::string_view key;
  std::string_view what;
};

// Throws an Error when a credential in force in `effective` (the token, the
// user name or the password) holds a control character, which would change
// the request it is written into. The error names the layer of `layers` the
// value comes from, and the variable or key, never the value.
void check_credentials(const std::vector<Config>& layers, const Config& effective);

}  // namespace corvane_ai::config
