#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::util {

// Every environment variable the program reads; the snapshot of a run holds
// these, the variables named with `k_option_prefix`, and no other.
namespace env_names {
inline constexpr const char* k_native_tls = "CORVANE_NATIVE_TLS";
inline constexpr const char* k_log = "CORVANE_AI_LOG";
inline constexpr const char* k_root_path = "CORVANE_AI_ROOT_PATH";
inline constexpr const char* k_template = "CORVANE_AI_TEMPLATE";
inline constexpr const char* k_template_path = "CORVANE_AI_TEMPLATE_PATH";
inline constexpr const char* k_instructions = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS";
inline constexpr const char* k_instructions_path = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH";
inline constexpr const char* k_config_file = "PACT_CONFIG_FILE";
inline constexpr const char* k_pact_tests = "PACT_TESTS";
inline constexpr const char* k_plugin_dir = "PACT_PLUGIN_DIR";
inline constexpr const char* k_data_home = "PACT_DATA_HOME";
inline constexpr const char* k_do_not_track = "PACT_DO_NOT_TRACK";
inline constexpr const char* k_broker_base_url = "PACT_BROKER_BASE_URL";
inline constexpr const char* k_broker_token = "PACT_BROKER_TOKEN";
inline constexpr const char* k_broker_username = "PACT_BROKER_USERNAME";
inline constexpr const char* k_broker_password = "PACT_BROKER_PASSWORD";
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

inline constexpr std::array k_all = {
    k_native_tls,
    k_log,
    k_root_path,
    k_template,
    k_template_path,
    k_instructions,
    k_instructions_path,
    k_config_file,
    k_pact_tests,
    k_plugin_dir,
    k_data_home,
    k_do_not_track,
    k_broker_base_url,
    k_broker_token,
    k_broker_username,
    k_broker_password,
    k_xdg_config_home,
    k_home,
    k_appdata,
    k_userprofile,
    k_no_color,
    k_clicolor_force,
    k_clicolor,
    k_term,
    k_ci,
    k_http_timeout,
    k_ssl_client_cert,
    k_ssl_cert_file,
    k_ssl_cert_dir,
    k_proxies[0].first,
    k_proxies[0].second,
    k_proxies[1].first,
    k_proxies[1].second,
    k_proxies[2].first,
    k_proxies[2].second,
    k_proxies[3].first,
    k_proxies[3].second,
};
// Command-line options are also set by variables of this prefix; those of
// `k_all` that carry it mean something else and set no option.
inline constexpr std::string_view k_option_prefix = "CORVANE_AI_";
}  // namespace env_names

// The environment of a run, as a value: a snapshot of the process's
// variables taken once at start, or a fixed set for tests. Nothing else in
// the program reads the process environment.
class Environment {
 public:
  using Values = std::map<std::string, std::string, std::less<>>;

  // The variables of `env_names::k_all` and those named with
  // `env_names::k_option_prefix`, as the process has them now.
  static Environment from_process();
  // Exactly these variables; every other is unset.
  static Environment of(Values values);

  // Unset gives no value.
  std::optional<std::string> get(std::string_view name) const;

 private:
  explicit Environment(std::shared_ptr<const Values> values) : m_values(std::move(values)) {}
  std::shared_ptr<const Values> m_values;
};

}  // namespace corvane_ai::util
