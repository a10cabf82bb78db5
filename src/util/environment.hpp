#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::util {

// Every environment variable the program reads.
namespace env_names {
inline constexpr const char* k_native_tls = "CORVANE_NATIVE_TLS";
inline constexpr const char* k_log = "CORVANE_AI_LOG";
inline constexpr const char* k_root_path = "CORVANE_AI_ROOT_PATH";
inline constexpr const char* k_template = "CORVANE_AI_TEMPLATE";
inline constexpr const char* k_template_path = "CORVANE_AI_TEMPLATE_PATH";
inline constexpr const char* k_instructions = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS";
inline constexpr const char* k_instructions_path = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH";
inline constexpr const char* k_config_file = "PACT_CONFIG_FILE";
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

inline constexpr std::array k_all = {
    k_native_tls,
    k_log,
    k_root_path,
    k_template,
    k_template_path,
    k_instructions,
    k_instructions_path,
    k_config_file,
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
};
}  // namespace env_names

// The environment, passed as a value: the real process environment, or a
// fixed set of variables for tests.
class Environment {
 public:
  using Values = std::map<std::string, std::string, std::less<>>;

  // Reads the process environment at each lookup.
  static Environment process() { return Environment(nullptr); }
  // Exactly these variables; every other is unset.
  static Environment of(Values values) {
    return Environment(std::make_shared<const Values>(std::move(values)));
  }

  // Unset gives no value.
  std::optional<std::string> get(std::string_view name) const;

 private:
  explicit Environment(std::shared_ptr<const Values> values) : m_values(std::move(values)) {}
  std::shared_ptr<const Values> m_values;  // null: the process environment
};

}  // namespace corvane_ai::util
