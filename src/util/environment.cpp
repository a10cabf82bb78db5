/*
 * Copies the listed process variables into an immutable map that copies of an Environment share.
 */
#include "util/environment.hpp"

#include <cstdlib>

namespace corvane_ai::util {

Environment Environment::from_process() {
  Values values;
  for (const char* name : env_names::k_all) {
    // An unset variable is left out, while one set to an empty text is stored as such, so get can
    // tell them apart.
    if (const char* value = std::getenv(name)) values.emplace(name, value);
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

}  // namespace corvane_ai::util
