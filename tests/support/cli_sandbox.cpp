#include "support/cli_sandbox.hpp"

namespace corvane_ai::test {

CliSandbox::CliSandbox() : m_work(std::filesystem::canonical(m_dir.path()) / "work") {
  std::filesystem::create_directories(m_work);
  std::filesystem::create_directories(m_dir / "home");
  env["HOME"] = (m_dir / "home").string();
  for (const char* name :
       {"XDG_CONFIG_HOME", "PACT_CONFIG_FILE", "PACT_PLUGIN_DIR", "PACT_DATA_HOME",
        "PACT_DO_NOT_TRACK", "PACT_BROKER_BASE_URL", "PACT_BROKER_TOKEN", "PACT_BROKER_USERNAME",
        "PACT_BROKER_PASSWORD", "CORVANE_NATIVE_TLS", "CORVANE_AI_ROOT_PATH", "CORVANE_AI_TEMPLATE",
        "CORVANE_AI_TEMPLATE_PATH", "CORVANE_AI_ADDITIONAL_INSTRUCTIONS",
        "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH"}) {
    env[name] = std::nullopt;
  }
}

RunResult CliSandbox::run(const std::vector<std::string>& args, const EnvChanges& extra,
                          std::string stdin_text) const {
  RunOptions options{.env = env, .cwd = m_work, .stdin_text = std::move(stdin_text)};
  for (const auto& [name, value] : extra) options.env[name] = value;
  return run_cli(args, options);
}

std::filesystem::path CliSandbox::write(const std::string& name, const std::string& content) const {
  return m_dir.write("work/" + name, content);
}

std::string error_lines(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& message : messages) {
    out += "\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: " + message + "\n";
  }
  return out;
}

}  // namespace corvane_ai::test
