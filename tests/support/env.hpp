#pragma once

#include <filesystem>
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

namespace corvane_ai::test {

// Makes `dir` the working directory for the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(m_old); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path m_old;
};

}  // namespace corvane_ai::test
