#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {

// Runs of the built binary with a home and working directory of their own, in
// the environment every test process gets (`test_environment`), so no file
// or setting of the machine's user leaks in.
class CliSandbox {
 public:
  CliSandbox();

  // Runs with `env` plus `extra`, in the working directory.
  RunResult run(const std::vector<std::string>& args, const EnvChanges& extra = {},
                std::string stdin_text = {}) const;

  // Writes a file below the working directory and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

  const std::filesystem::path& work() const { return m_work; }

  EnvChanges env;

 private:
  TempDir m_dir;
  std::filesystem::path m_work;
};

// The "ERROR: ..." lines of a failed run, one per message, as they reach a
// file or pipe: the label plain.
std::string error_lines(const std::vector<std::string>& messages);

// The same lines with the label styled, as with `--color always`.
std::string styled_error_lines(const std::vector<std::string>& messages);

}  // namespace corvane_ai::test
