#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/process.hpp"

namespace corvane_ai::test {

// Sets (a value) or removes (no value) variables of this process for the
// scope, restoring the earlier values afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace corvane_ai::test
