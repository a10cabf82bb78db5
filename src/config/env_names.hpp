/*
 * Gives the names of environment variables one spelling, shared by the key table, the source
 * lookup and the messages that quote a name. The constants here cover configuration keys and the
 * configuration file, and the array at the end joins them with names from the system header. A new
 * variable needs its constant and an entry in that array, or the run's snapshot will not hold it.
 */
#pragma once

#include <array>

#include "system/environment.hpp"

namespace corvane_ai::config {

// The variables of the configuration keys and of the configuration file.
namespace env_names {
inline constexpr const char* k_native_tls = "CORVANE_NATIVE_TLS";
inline constexpr const char* k_root_path = "CORVANE_AI_ROOT_PATH";
inline constexpr const char* k_template = "CORVANE_AI_TEMPLATE";
inline constexpr const char* k_template_path = "CORVANE_AI_TEMPLATE_PATH";
inline constexpr const char* k_instructions = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS";
inline constexpr const char* k_instructions_path = "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH";
// Text that is no plain decimal count is ignored by the overlay and reported through
// number_problems.
inline constexpr const char* k_max_credits = "CORVANE_AI_MAX_CREDITS";
// Names a whole file instead of a key, so the key table has no row for it; ExplicitFile::name
// quotes it when the file was not given by the option.
inline constexpr const char* k_config_file = "PACT_CONFIG_FILE";
inline constexpr const char* k_plugin_dir = "PACT_PLUGIN_DIR";
inline constexpr const char* k_data_home = "PACT_DATA_HOME";
// Its row in the key table sets any_value_is_true, so "false" here still turns the key on.
inline constexpr const char* k_do_not_track = "PACT_DO_NOT_TRACK";
inline constexpr const char* k_broker_base_url = "PACT_BROKER_BASE_URL";
// The token shares one table with the user name and password below, and that table holds either
// the token or the pair.
inline constexpr const char* k_broker_token = "PACT_BROKER_TOKEN";
inline constexpr const char* k_broker_username = "PACT_BROKER_USERNAME";
inline constexpr const char* k_broker_password = "PACT_BROKER_PASSWORD";

// Every environment variable the program reads; the snapshot of a run holds
// these, the variables named with `system::env_names::k_option_prefix`, and
// no other.
inline constexpr std::array k_all = {
    k_native_tls,
    system::env_names::k_log,
    k_root_path,
    k_template,
    k_template_path,
    k_instructions,
    k_instructions_path,
    k_max_credits,
    k_config_file,
    system::env_names::k_pact_tests,
    k_plugin_dir,
    k_data_home,
    k_do_not_track,
    k_broker_base_url,
    k_broker_token,
    k_broker_username,
    k_broker_password,
    system::env_names::k_xdg_config_home,
    system::env_names::k_home,
    system::env_names::k_appdata,
    system::env_names::k_userprofile,
    system::env_names::k_no_color,
    system::env_names::k_clicolor_force,
    system::env_names::k_clicolor,
    system::env_names::k_term,
    system::env_names::k_ci,
    system::env_names::k_http_timeout,
    system::env_names::k_ssl_client_cert,
    system::env_names::k_ssl_cert_file,
    system::env_names::k_ssl_cert_dir,
    system::env_names::k_proxies[0].first,
    system::env_names::k_proxies[0].second,
    system::env_names::k_proxies[1].first,
    system::env_names::k_proxies[1].second,
    system::env_names::k_proxies[2].first,
    system::env_names::k_proxies[2].second,
    system::env_names::k_proxies[3].first,
    system::env_names::k_proxies[3].second,
};
}  // namespace env_names

}  // namespace corvane_ai::config
