#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "error.hpp"
#include "service/models.hpp"
#include "service/retry.hpp"
#include "service/transport.hpp"
#include "system/environment.hpp"

namespace corvane_ai::version {
class VersionCheck;
}

namespace corvane_ai::service {

inline constexpr std::string_view k_log_target = "corvane_ai::client";

inline constexpr std::chrono::seconds k_default_timeout{30};
inline constexpr std::chrono::seconds k_poll_interval{1};
inline constexpr std::chrono::seconds k_job_time_limit{120};
inline constexpr long k_max_download_redirects = 5;

// Where tests take the place of the network, the clocks, sleeping and chance.
// Members left empty get the real thing.
struct Seams {
  // Builds the transport from the settings the client worked out; the
  // default is libcurl.
  std::function<std::unique_ptr<Transport>(TransportSettings)> transport;
  SteadyNow now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<double()> random;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // The check of the service's version; the process-wide one by default.
  version::VersionCheck* version_check = nullptr;
};

// The client of the AI service: one connection, the bearer token, the retry
// policy and the job protocol. Not thread-safe; one per command.
class ApiClient {
 public:
  // Reads HTTP_TIMEOUT, SSL_CLIENT_CERT and the proxy variables from `env`.
  // Makes no request. Throws an Error.
  ApiClient(const config::Config& config, const system::Environment& env, Seams seams = {});
  ~ApiClient();
  ApiClient(ApiClient&&) noexcept;
  ApiClient& operator=(ApiClient&&) noexcept;

  // Requests for a path under the API base or an absolute URL.
  Request get(std::string_view path_or_url) const;
  Request head(std::string_view path_or_url) const;
  Request post(std::string_view path_or_url, std::string json_body) const;

  // Sends with the token and retries; returns the accepted reply. Throws an
  // Error for transport failures and unwanted status codes.
  Reply send(Request request);

  // The reply if `status` is a success, otherwise the error for it, with a
  // hint naming the reply's URL and what its body is when that is not JSON
  // (an HTML page is summarised, not shown). A refusal (401, 403) says which
  // token was sent and hints where it is set.
  Reply check_status(Reply reply, int status) const;

  // Where the token in use is set, as the hint of a refusal names it ("the
  // token in use comes from SOURCE"): "the PACT_BROKER_TOKEN environment
  // variable", "broker.auth.token in the user configuration at ...". Unset,
  // the hint names no place.
  void set_token_source(std::string source) { m_token_source = std::move(source); }

  // Whether the job behind `status_url` has finished.
  bool is_job_complete(std::string_view status_url);

  // Polls until the job is finished (at most two minutes), then fetches and
  // decodes the result. T is GenerationOutput, RefineOutput or
  // PatchPactsOutput.
  template <typename T>
  T wait_for_result(const models::StatusResponse& status);

  models::Entitlements entitlements();
  // Takes the input: its OpenAPI document becomes the request body.
  models::GenerationOutput generate(models::GenerationInput input);
  models::RefineOutput review(const models::RefineInput& input);
  models::PatchPactsOutput patch(const models::PatchPactsInput& input);

  // The absolute URL every request path is resolved against.
  const std::string& api_base() const { return m_api_base; }

 private:
  Request request(Method method, std::string_view path_or_url) const;
  // The configuration key a request URL comes from: `broker.base-url` for
  // the service's own origin, none for another (a job URL elsewhere).
  std::string_view setting_of(std::string_view url) const;
  // Who answered `status` with what: "the server at URL answered 404 with an
  // HTML page: is `broker.base-url` your tenant's address?".
  std::string answered(const Reply& reply, int status) const;
  // The record T from a reply's body; anything else is "error decoding
  // response body", with the hint of what answered.
  template <typename T>
  T decode(const Reply& reply) const;
  // The error of a 401 or 403 reply with `detail`, the reason it gave, and
  // `answered`, the hint naming the reply's URL.
  Error refusal(int status, const std::string& detail, std::string answered) const;
  template <typename T>
  T run_job(std::string_view path, std::string json_body);

  std::string m_api_base;
  std::string m_origin;  // scheme://host:port of the API base
  std::optional<std::string> m_token;
  std::string m_token_source;
  std::unique_ptr<Transport> m_transport;
  retry::Seams m_retry;
  SteadyNow m_now;
  version::VersionCheck* m_version_check = nullptr;
};

// The time limit of one attempt from HTTP_TIMEOUT, else `fallback`, else 30
// seconds. A value that is not a number counts as none.
std::chrono::seconds resolve_timeout(const system::Environment& env,
                                     std::optional<std::chrono::seconds> fallback);

// The warning a run gives once for an HTTP_TIMEOUT that is not a number.
std::optional<std::string> timeout_problem(const system::Environment& env);

// The body of a 2xx reply to a GET of the absolute http(s) `url`, through a
// transport like the service's (roots, proxies, time limit, size cap, retries)
// but without any credential: no token, no client certificate, whatever the
// URL's origin. At most five redirects are followed. Throws an Error: the
// status ("404 Not Found") or the transport's failure.
std::string download(std::string_view url, const config::Config& config,
                     const system::Environment& env, const Seams& seams = {});

// Throws the error the client would make of `url` as its base URL (a blank
// in it, no http:// or https://, no host), with its hint; `config set`
// refuses such a value as the client would.
void check_base_url(std::string_view url);

// `url` with any password in it replaced by asterisks, for logs and errors.
std::string redact_url(std::string_view url);

}  // namespace corvane_ai::service
