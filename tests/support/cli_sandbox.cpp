/*
 * Builds a private home and working directory for runs of the program, and formats the error lines
 * that tests expect from it.
 */
#include "support/cli_sandbox.hpp"

namespace corvane_ai::test {

// The path is made canonical so that it matches what the program reports when the temporary
// directory lies behind a symbolic link. `m_dir` has to be declared before `m_work`, which is
// computed from it.
CliSandbox::CliSandbox() : m_work(std::filesystem::canonical(m_dir.path()) / "work") {
  std::filesystem::create_directories(m_work);
  std::filesystem::create_directories(m_dir / "home");
  // Its user folders follow (test_environment).
  env["HOME"] = (m_dir / "home").string();
}

RunResult CliSandbox::run(const std::vector<std::string>& args, const EnvChanges& extra,
                          std::string stdin_text) const {
  RunOptions options{.env = env, .cwd = m_work, .stdin_text = std::move(stdin_text)};
  // The changes go into a copy, so `extra` lasts for one run.
  for (const auto& [name, value] : extra) options.env[name] = value;
  return run_cli(args, options);
}

std::filesystem::path CliSandbox::write(const std::string& name, const std::string& content) const {
  return m_dir.write("work/" + name, content);
}

std::string error_lines(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& message : messages) out += "ERROR: " + message + "\n";
  return out;
}

std::string styled_error_lines(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& message : messages) {
    // Bold and red cover just the label; the colon and message stay plain.
    out += "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: " + message + "\n";
  }
  return out;
}

}  // namespace corvane_ai::test
