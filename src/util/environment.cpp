#include "util/environment.hpp"

#include "util/common.hpp"

namespace corvane_ai::util {

std::optional<std::string> Environment::get(std::string_view name) const {
  if (!m_values) return env_var(std::string(name).c_str());
  auto found = m_values->find(name);
  if (found == m_values->end()) return std::nullopt;
  return found->second;
}

}  // namespace corvane_ai::util
