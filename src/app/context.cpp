#include "app/context.hpp"

#include <fmt/format.h>

#include "config/env_names.hpp"
#include "config/keys.hpp"
#include "config/source.hpp"
#include "config/trust.hpp"
#include "error.hpp"
#include "service/url.hpp"
#include "system/paths.hpp"

namespace corvane_ai::commands {

namespace {

// Whether the host of `origin` (scheme://host[:port]) is this machine.
bool is_loopback(std::string_view origin) {
  auto host = origin.substr(origin.find("://") + 3);
  if (host.starts_with("[::1]")) return true;
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.starts_with("127.");
}

std::optional<std::string> origin_of(std::string_view url) {
  try {
    return service::url::origin(url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A local file is found in whatever folder the command runs in, a cloned
// repository included: a broker URL it sets receives the request (the
// user's examples, documents and code, and whatever credentials are in
// force, the client certificate among them) only where the user's own
// settings name the same origin, or where the user has trusted that file as
// it was read for this run.
void check_local_origin(const Context& ctx, const std::string& origin) {
  const auto* url_layer = config::layer_setting(ctx.layers, "broker.base-url");
  if (url_layer == nullptr || url_layer->source.kind != config::Source::Kind::Local) return;
  for (const auto& layer : ctx.layers) {
    if (&layer == url_layer || !layer.broker || !layer.broker->base_url) continue;
    if (origin_of(*layer.broker->base_url) == origin) return;
  }
  const auto& file = url_layer->source.path;
  if (config::trust::is_trusted(ctx.env, file, url_layer->fingerprint)) return;
  throw Error(fmt::format("The local configuration at {} sends your request to {}, which "
                          "none of your own settings names; nothing was sent",
                          system::display_path(file), origin),
              Error("Run `corvane-ai config trust` to trust that file as it is, or set "
                    "PACT_BROKER_BASE_URL"));
}

// Where the token in force is set, for the hint of a refusal: its
// environment variable or its key in a file.
std::string token_source(const Context& ctx) {
  constexpr std::string_view k_token = "broker.auth.token";
  const auto* layer = config::layer_setting(ctx.layers, k_token);
  if (layer == nullptr) return {};
  if (layer->source.kind == config::Source::Kind::Environment) {
    return fmt::format("the {} environment variable", config::env_names::k_broker_token);
  }
  return fmt::format("{} in the {}", k_token, layer->source.display());
}

// The client, or its refusal with the files that were left out named when
// the URL is missing: one of them may be where the user set it.
service::ApiClient built_client(const Context& ctx) {
  try {
    return service::ApiClient(ctx.config, ctx.env, ctx.client_seams);
  } catch (Error& error) {
    if (ctx.config.broker && ctx.config.broker->base_url) throw;
    for (const auto& file : ctx.skipped) {
      error.with_hint(fmt::format("the URL may be set in the {}, which was not used: {}",
                                  file.source.display(), file.reason));
    }
    throw;
  }
}

}  // namespace

void Context::warn(const std::string& message) const {
  if (!notices().quiet()) config::warn(err, message);
}

system::LockWait Context::lock_wait() const {
  system::LockWait wait;
  wait.notice = [this](const std::string& message) { config::warn(err, message); };
  wait.now = client_seams.now;
  wait.sleep = client_seams.sleep;
  return wait;
}

service::ApiClient Context::client() const {
  config::check_credentials(layers, config);
  auto built = built_client(*this);
  built.set_token_source(token_source(*this));
  auto origin = service::url::origin(built.api_base());
  check_local_origin(*this, origin);
  bool has_token = config.broker && config.broker->auth &&
                   std::holds_alternative<config::BrokerAuth::Token>(config.broker->auth->value);
  if (has_token && !plain_http_warned && origin.starts_with("http://") && !is_loopback(origin)) {
    plain_http_warned = true;
    config::warn(err, "The token goes to " + origin +
                          " over plain HTTP: anyone on the way can read it. Use https://.");
  }
  return built;
}

}  // namespace corvane_ai::commands
