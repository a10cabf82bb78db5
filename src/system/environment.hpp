#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane_ai::system {

// The variables of the process that the program reads, those of the
// configuration apart (config/env_names.hpp names them and the complete list).
namespace env_names {
inline constexpr const char* k_log = "CORVANE_AI_LOG";
inline constexpr const char* k_pact_tests = "PACT_TESTS";
inline constexpr const char* k_xdg_config_home = "XDG_CONFIG_HOME";
inline constexpr const char* k_home = "HOME";
inline constexpr const char* k_appdata = "APPDATA";
inline constexpr const char* k_userprofile = "USERPROFILE";
inline constexpr const char* k_no_color = "NO_COLOR";
inline constexpr const char* k_clicolor_force = "CLICOLOR_FORCE";
inline constexpr const char* k_clicolor = "CLICOLOR";
inline constexpr const char* k_term = "TERM";
inline constexpr const char* k_ci = "CI";
inline constexpr const char* k_http_timeout = "HTTP_TIMEOUT";
inline constexpr const char* k_ssl_client_cert = "SSL_CLIENT_CERT";
inline constexpr const char* k_ssl_cert_file = "SSL_CERT_FILE";
inline constexpr const char* k_ssl_cert_dir = "SSL_CERT_DIR";
// Each proxy variable is read in upper case first, then in lower case.
inline constexpr std::array<std::pair<const char*, const char*>, 4> k_proxies = {{
    {"HTTPS_PROXY", "https_proxy"},
    {"HTTP_PROXY", "http_proxy"},
    {"ALL_PROXY", "all_proxy"},
    {"NO_PROXY", "no_proxy"},
}};

// Command-line options are also set by variables of this prefix; those of
// the complete list (config::env_names::k_all) that carry it mean something
// else and set no option.
inline constexpr std::string_view k_option_prefix = "CORVANE_AI_";
}  // namespace env_names

// The environment of a run, as a value: a snapshot of the process's
// variables taken once at start, or a fixed set for tests. Nothing else in
// the program reads the process environment.
// Orders variable names as the platform tells them apart: on Windows
// without regard to case, as Windows itself reads them.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view left, std::string_view right) const;
};

class Environment {
 public:
  using Values = std::map<std::string, std::string, NameLess>;

  // The variables `names` and those named with `env_names::k_option_prefix`,
  // as the process has them now.
  static Environment from_process(std::span<const char* const> names);
  // Exactly these variables; every other is unset.
  static Environment of(Values values);

  // Unset gives no value.
  std::optional<std::string> get(std::string_view name) const;

 private:
  explicit Environment(std::shared_ptr<const Values> values) : m_values(std::move(values)) {}
  std::shared_ptr<const Values> m_values;
};

}  // namespace corvane_ai::system
