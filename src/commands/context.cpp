/*
 * Builds the service client once the credentials have been checked, and warns once per context
 * when a token would travel over plain HTTP to another machine.
 */
#include "commands/context.hpp"

#include "client/url.hpp"
#include "config/keys.hpp"
#include "config/source.hpp"

namespace corvane_ai::commands {

namespace {

// Whether the host of `origin` (scheme://host[:port]) is this machine.
bool is_loopback(std::string_view origin) {
  auto host = origin.substr(origin.find("://") + 3);
  if (host.starts_with("[::1]")) return true;
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.starts_with("127.");
}

}  // namespace

client::ApiClient Context::client() const {
  config::check_credentials(layers, config);
  client::ApiClient built(config, env, client_seams);
  bool has_token = config.broker && config.broker->auth &&
                   std::holds_alternative<config::BrokerAuth::Token>(config.broker->auth->value);
  auto origin = client::url::origin(built.api_base());
  if (has_token && !plain_http_warned && origin.starts_with("http://") && !is_loopback(origin)) {
    plain_http_warned = true;
    config::warn(err, "The token goes to " + origin +
                          " over plain HTTP: anyone on the way can read it. Use https://.");
  }
  return built;
}

}  // namespace corvane_ai::commands
