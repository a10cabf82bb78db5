#include "util/common.hpp"

#include <cstdlib>

namespace corvane_ai::util {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace corvane_ai::util
