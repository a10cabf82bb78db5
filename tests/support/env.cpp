#include "support/env.hpp"

#include <cstdlib>

namespace corvane_ai::test {

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable there: no variable can be empty.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    const char* old = std::getenv(name.c_str());
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    apply(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : m_saved) apply(name, value);
}

}  // namespace corvane_ai::test
