/*
 * Copies the process's variables once into an immutable map that copies of an Environment share;
 * lookups read that map alone. from_process collects the values and passes them to of, which
 * freezes them for get. The map's order and the prefix test fold names alike, so both agree on
 * when two names are equal.
 */
#include "system/environment.hpp"

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
extern char** environ;
#endif

namespace corvane_ai::system {

namespace {

char folded(char c) {
#ifdef _WIN32
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
#endif
  return c;
}

bool has_option_prefix(std::string_view name) {
  auto prefix = env_names::k_option_prefix;
  return name.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), name.begin(),
                    [](char want, char got) { return want == folded(got); });
}

}  // namespace

bool NameLess::operator()(std::string_view left, std::string_view right) const {
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        // Compared as unsigned so that bytes above 127 sort the same whether char is signed or
        // not.
        return static_cast<unsigned char>(folded(a)) < static_cast<unsigned char>(folded(b));
      });
}

Environment Environment::from_process(std::span<const char* const> names) {
  Values values;
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) values.emplace(name, value);
  }
  // The option variables are not known here: every one of the prefix is kept.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    auto equals = variable.find('=');
    if (equals == std::string_view::npos || !has_option_prefix(variable.substr(0, equals))) {
      continue;
    }
    // emplace keeps the first value: a prefixed name already taken through `names` is not
    // replaced.
    values.emplace(variable.substr(0, equals), variable.substr(equals + 1));
  }
  return of(std::move(values));
}

Environment Environment::of(Values values) {
  return Environment(std::make_shared<const Values>(std::move(values)));
}

std::optional<std::string> Environment::get(std::string_view name) const {
  auto found = m_values->find(name);
  if (found == m_values->end()) return std::nullopt;
  return found->second;
}

}  // namespace corvane_ai::system
