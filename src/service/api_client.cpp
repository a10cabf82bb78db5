/*
 * Talks to the service over HTTP: builds the transport, sends requests with retries, and turns
 * replies into models or into errors that carry hints. The constructor fixes the API base and its
 * origin once; later calls resolve paths against that base and compare origins before adding the
 * token. A job runs as a POST whose reply names a status URL and a result URL; the status is
 * polled until complete, then the result is fetched and decoded. Each of these requests passes
 * through send, which checks the HTTP status and then the status header. download stands apart,
 * with its own transport and neither token nor client identity.
 */
#include "service/api_client.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "error.hpp"
#include "logging/logging.hpp"
#include "service/status_text.hpp"
#include "service/url.hpp"
#include "system/environment.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/bool_words.hpp"
#include "text/duration.hpp"
#include "text/utf8.hpp"
#include "version/version.hpp"

namespace corvane_ai::service {

using namespace std::chrono;

namespace {

// A status the service states in a header; send applies it after the HTTP status, so a 200 reply
// carrying 404 here still fails.
constexpr std::string_view k_status_code_header = "X-Corvane-Status-Code";
constexpr std::string_view k_base_url_key = "broker.base-url";
// The longest text of an error reply that is not the service's JSON shown in
// the message.
constexpr std::size_t k_max_detail = 200;

// An environment variable; a value that is not valid UTF-8 counts as unset.
std::optional<std::string> env_text(const system::Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- URLs

std::string root_path_of(const config::Config& config) {
  std::string root(config::k_default_root_path);
  if (config.corvane && config.corvane->ai && config.corvane->ai->root_path) {
    root = *config.corvane->ai->root_path;
  }
  // The closing slash matters when a relative path is resolved by the usual URL rules: generate
  // against /api/ai/ gives /api/ai/generate, but against /api/ai it gives /api/generate.
  if (!root.ends_with('/')) root += '/';
  return root;
}

// Whether `url` begins with http:// or https://, in any case.
bool has_web_scheme(std::string_view url) {
  std::string start(url.substr(0, 8));
  std::transform(start.begin(), start.end(), start.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return start.starts_with("http://") || start.starts_with("https://");
}

// The text of `url` before `index`, with the part of a password it holds
// starred, as redact_url stars a whole one.
std::string shown_before(std::string_view url, std::size_t index) {
  auto start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  // The last @ of the authority ends the user info. In user:pa ss@host the colon is at 4, the
  // space at 7 and the @ at 10, so the cut falls inside the password and user:*** comes back.
  // redact_url could not star it in the cut text, which no longer holds the @.
  auto at = url.rfind('@', url.find_first_of("/?#", start));
  auto colon = url.find(':', start);
  if (at != std::string_view::npos && at >= start && index < at && colon < index) {
    return fmt::format("{}***", url.substr(0, colon + 1));
  }
  return redact_url(url.substr(0, index));
}

// Why a URL holding a blank or control character is refused, where the
// reason of libcurl's parser would name the part it broke ("Bad hostname").
std::optional<std::string> blank_in(std::string_view url) {
  // Finds the first byte up to 0x20 or equal to 0x7f; taking unsigned char keeps UTF-8 bytes above
  // 0x7f from comparing as negative and matching.
  auto at =
      std::find_if(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
  if (at == url.end()) return std::nullopt;
  auto index = static_cast<std::size_t>(at - url.begin());
  std::string_view what = *at == ' '                   ? "space"
                          : *at == '\t'                ? "tab"
                          : *at == '\n' || *at == '\r' ? "line break"
                                                       : "control character";
  if (index + 1 == url.size()) return fmt::format("the URL ends with a {}", what);
  if (index == 0) return fmt::format("the URL begins with a {}", what);
  return fmt::format("the URL holds a {} after `{}`", what, shown_before(url, index));
}

// The base URL with its path replaced by the root path. Anything that is not
// an absolute http(s) URL with a host fails here, before a request; blanks
// and the scheme are checked first, as libcurl's parser would name only the
// part they broke ("Bad hostname", "Port number was not a decimal number").
std::string api_base_of(std::string_view base_url, const std::string& root_path) {
  auto invalid = [&](const Error& reason) {
    return Error(fmt::format("Invalid base URL `{}`", redact_url(base_url)), reason);
  };
  if (auto blank = blank_in(base_url)) {
    throw invalid(Error(*blank))
        .with_hint("write the URL without blanks: a space inside its path is written %20");
  }
  if (!has_web_scheme(base_url)) {
    auto host = redact_url(base_url);
    auto scheme_end = host.find("://");
    auto reason = base_url.empty() ? std::string("the URL is empty")
                  : scheme_end == std::string::npos
                      ? std::string("the URL has no scheme")
                      : fmt::format("unsupported URL scheme `{}`", host.substr(0, scheme_end));
    if (scheme_end != std::string::npos) host.erase(0, scheme_end + 3);
    if (host.empty()) host = "yourorg.example.com";
    throw invalid(Error(reason))
        .with_hint(fmt::format(
            "the broker URL must begin with http:// or https://, such as `https://{}`", host));
  }
  try {
    return url::replace_path(base_url, root_path);
  } catch (const Error& error) {
    throw invalid(error);
  }
}

// ---------------------------------------------------------------- TLS

// Whether SSL_CLIENT_CERT names something that exists; it then selects the
// operating system's roots.
bool client_certificate_given(const system::Environment& env) {
  auto path = env_text(env, system::env_names::k_ssl_client_cert);
  if (!path) return false;
  std::error_code error;
  (void)std::filesystem::status(*path, error);
  // Only existence counts here. A certificate file that exists but cannot be parsed still selects
  // the system roots, while client_identity then gives no identity.
  if (error) {
    CORVANE_WARN(k_log_target, "Invalid SSL_CLIENT_CERT: {}", error.message());
    return false;
  }
  CORVANE_DEBUG(k_log_target, "Using SSL_CLIENT_CERT");
  return true;
}

// The client certificate, its chain and its key from SSL_CLIENT_CERT.
// Problems are warnings: the client then goes without an identity.
std::optional<std::string> client_identity(const system::Environment& env) {
  auto path = env_text(env, system::env_names::k_ssl_client_cert);
  if (!path) return std::nullopt;
  std::string pem;
  try {
    pem = system::read_file(system::path_from_utf8(*path));
  } catch (const Error& error) {
    CORVANE_WARN(k_log_target, "Failed to read SSL_CLIENT_CERT: {}", error.message());
    return std::nullopt;
  }
  if (auto problem = identity_problem(pem)) {
    CORVANE_WARN(k_log_target, "Failed to parse SSL_CLIENT_CERT: {}", *problem);
    return std::nullopt;
  }
  CORVANE_DEBUG(k_log_target, "Using SSL_CLIENT_CERT identity");
  return pem;
}

std::vector<TransportSettings::Proxy> proxy_variables(const system::Environment& env) {
  std::vector<TransportSettings::Proxy> proxies;
  // For each pair the first name wins, and the second is read only when the first is unset, empty
  // or not UTF-8. variable records which one supplied the value, while name stays the pair's first
  // name.
  for (auto [name, lower] : system::env_names::k_proxies) {
    const char* variable = name;
    auto value = env_text(env, name);
    if (!value || value->empty()) {
      variable = lower;
      value = env_text(env, lower);
    }
    if (value && !value->empty()) proxies.push_back({name, variable, *value});
  }
  return proxies;
}

// What every transport of the run shares, the service's and a download's:
// user agent, time limit, trust roots and proxies. No credential.
TransportSettings shared_settings(const config::Config& config, const system::Environment& env,
                                  const Seams& seams) {
  TransportSettings settings;
  settings.user_agent = "corvane-ai/" + version::display(version::current_version());
  CORVANE_DEBUG(k_log_target, "User-Agent: {}", settings.user_agent);
  settings.time_limit = resolve_timeout(env, std::nullopt);

  bool native_flag = config.corvane && config.corvane->native_tls.value_or(false);
  // The || stops at a set flag, so client_certificate_given, with its log lines, runs only when
  // the configuration does not already ask for native roots.
  settings.native_roots = native_flag || client_certificate_given(env);
  CORVANE_DEBUG(k_log_target, "{}",
                settings.native_roots ? "Using native TLS certs" : "Using WebPKI certs");
  // Read with env.get and not env_text, so a path that is not valid UTF-8 is still passed on.
  settings.roots_file = env.get(system::env_names::k_ssl_cert_file);
  settings.roots_dir = env.get(system::env_names::k_ssl_cert_dir);
  settings.proxies = proxy_variables(env);
  settings.now = seams.now ? seams.now : [] { return steady_clock::now(); };
  return settings;
}

std::unique_ptr<Transport> make_transport(TransportSettings settings, const Seams& seams) {
  return seams.transport ? seams.transport(std::move(settings))
                         : make_curl_transport(std::move(settings));
}

retry::Seams retry_seams(const Seams& seams) {
  auto defaults = retry::default_seams();
  return {
      .sleep = seams.sleep ? seams.sleep : defaults.sleep,
      .random = seams.random ? seams.random : defaults.random,
      .wall_now = seams.wall_now ? seams.wall_now : defaults.wall_now,
  };
}

// ---------------------------------------------------------------- replies

// Whether a reply's body is a web page: said so, or markup.
bool is_html(const Reply& reply) {
  // A blank body is never a page, even under an HTML content type; a HEAD reply may carry that
  // header and no body.
  auto begin = reply.body.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  auto type =
      text::ascii_lower(std::string(header_value(reply.headers, "Content-Type").value_or("")));
  return reply.body[begin] == '<' || type.find("html") != std::string::npos;
}

// What a reply's body is when it is not JSON, as an error names it: "an
// HTML page" or "a reply that is not JSON"; empty for JSON and for no body.
std::string_view odd_body(const Reply& reply) {
  if (is_html(reply)) return "an HTML page";
  if (reply.body.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  if (nlohmann::json::accept(reply.body)) return {};
  return "a reply that is not JSON";
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::optional<int> status_code_of(std::string_view value) {
  // Exactly three digits with a first digit of 1 to 9, so 100 to 999 pass while 099, 42 and +20 do
  // not. The checks also mean stoi cannot throw.
  if (value.size() != 3 || value[0] < '1' || value[0] > '9') return std::nullopt;
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(std::string(value));
}

}  // namespace

// ---------------------------------------------------------------- public

std::string redact_url(std::string_view url) {
  auto start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  auto authority_end = url.find_first_of("/?#", start);
  // The search runs back from the end of the authority, so a password holding an @ is starred up
  // to the last one: me:a@b@host/x becomes me:***@host/x.
  auto at = url.rfind('@', authority_end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  auto colon = url.find(':', start);
  // A colon after the @ introduces a port, as in me@host:8080, so there is no password to star.
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return fmt::format("{}***{}", url.substr(0, colon + 1), url.substr(at));
}

namespace {

// Whole seconds, with an optional "+"; none for anything else or too large.
std::optional<std::uint64_t> timeout_seconds(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t parsed = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since parsed * 10 + digit could wrap. The largest value,
    // 18446744073709551615, passes: before its last digit parsed is 1844674407370955161, equal to
    // (max - 5) / 10, while a final 6 lowers that bound by one and fails.
    if (parsed > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    parsed = parsed * 10 + digit;
  }
  return parsed;
}

}  // namespace

// Reports only; resolve_timeout reads the same variable by the same rules and falls back without a
// message.
std::optional<std::string> timeout_problem(const system::Environment& env) {
  auto value = env_text(env, system::env_names::k_http_timeout);
  // Empty is how a variable is switched off.
  if (!value || value->empty() || timeout_seconds(*value)) return std::nullopt;
  return fmt::format("{} is '{}', not a whole number of seconds: using the default of {} seconds",
                     system::env_names::k_http_timeout, *value, k_default_timeout.count());
}

// Builds the base with a bare root path and drops it; only the exceptions matter, so a URL is
// judged by the same rules the constructor applies.
void check_base_url(std::string_view url) { (void)api_base_of(url, "/"); }

seconds resolve_timeout(const system::Environment& env, std::optional<seconds> fallback) {
  std::optional<std::uint64_t> whole_seconds;
  if (auto value = env_text(env, system::env_names::k_http_timeout)) {
    CORVANE_DEBUG(k_log_target, "Using HTTP_TIMEOUT from environment");
    // timeout_problem says it, once per run.
    whole_seconds = timeout_seconds(*value);
  }
  if (!whole_seconds) {
    whole_seconds = static_cast<std::uint64_t>(fallback.value_or(k_default_timeout).count());
  }
  CORVANE_DEBUG(k_log_target, "Using HTTP timeout: {}s", *whole_seconds);
  // Far beyond any wait, yet safe to add to a clock reading.
  constexpr std::uint64_t k_century = 100ULL * 365 * 24 * 3600;
  // The cap is 3153600000 seconds, about 3.15e18 in nanoseconds and so under the 9.22e18 a signed
  // 64-bit count holds.
  return seconds(static_cast<seconds::rep>(std::min(*whole_seconds, k_century)));
}

// Throws when no base URL is configured or when api_base_of refuses it; a missing token is not an
// error here. The identity is added to the client's own settings, so shared_settings stays fit for
// downloads.
ApiClient::ApiClient(const config::Config& config, const system::Environment& env, Seams seams) {
  logging::Span span(logging::Level::Info, k_log_target, "Building API client");
  CORVANE_DEBUG(k_log_target, "Building API client");

  auto settings = shared_settings(config, env, seams);
  settings.identity = client_identity(env);
  // Copied before settings is moved away on the next line.
  m_now = settings.now;
  m_transport = make_transport(std::move(settings), seams);
  m_retry = retry_seams(seams);
  m_version_check = seams.version_check;

  if (config.broker && config.broker->auth) {
    // Authentication of a kind other than Token leaves m_token empty, and requests then go out
    // without an Authorization header.
    if (const auto* token = std::get_if<config::BrokerAuth::Token>(&config.broker->auth->value)) {
      m_token = token->token;
      CORVANE_DEBUG(k_log_target, "Using token");
    }
  }

  if (!config.broker || !config.broker->base_url) {
    throw Error("Tenant URL not configured")
        .with_hint(
            "set it with `corvane-ai config set broker.base-url <url>` or the "
            "PACT_BROKER_BASE_URL environment variable");
  }
  const auto& base_url = *config.broker->base_url;
  CORVANE_DEBUG(k_log_target, "Using base URL: {}", redact_url(base_url));
  m_api_base = api_base_of(base_url, root_path_of(config));
  m_origin = url::origin(m_api_base);
}

ApiClient::~ApiClient() = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

Request ApiClient::request(Method method, std::string_view path_or_url) const {
  CORVANE_DEBUG(k_log_target, "{} {}", method_name(method), url::shown(path_or_url));
  // Status and result URLs from a job reply come through here too, so they are resolved the same
  // way as the client's own paths.
  auto url = with_context(fmt::format("Invalid request URL `{}`", url::shown(path_or_url)),
                          [&] { return url::resolve(m_api_base, path_or_url); });
  return Request{.method = method, .url = std::move(url)};
}

Request ApiClient::get(std::string_view path_or_url) const {
  return request(Method::Get, path_or_url);
}

Request ApiClient::head(std::string_view path_or_url) const {
  return request(Method::Head, path_or_url);
}

Request ApiClient::post(std::string_view path_or_url, std::string json_body) const {
  auto built = request(Method::Post, path_or_url);
  built.headers.push_back({"Content-Type", "application/json"});
  built.body = std::move(json_body);
  return built;
}

// Returns only when the HTTP status, and a valid code in the status header if there is one, are in
// the 200s; failures throw. reply.status keeps the HTTP value, so a header of 202 on a 200 reply
// does not change what callers read.
Reply ApiClient::send(Request request) {
  if (m_token) {
    // The token goes to the configured service, and elsewhere only encrypted.
    auto origin = url::origin(request.url);
    // Plain HTTP is accepted only for the configured origin itself; a job reply naming a status
    // URL on another http host is stopped here, before the token is attached.
    if (origin != m_origin && !origin.starts_with("https://")) {
      throw Error("Refusing to send the token over plain HTTP to " + origin);
    }
    request.headers.push_back({"Authorization", "Bearer " + *m_token});
  }
  Reply reply = retry::send(*m_transport, request, m_retry, {.setting = setting_of(request.url)});
  // The URL must be in the reply before check_status runs, because answered quotes it in hints. It
  // is moved only now, after retry::send has finished with the request.
  reply.url = std::move(request.url);
  int status = reply.status;
  reply = check_status(std::move(reply), status);

  // Reached only by replies with a 2xx status; a failed request throws before the version check.
  if (m_version_check != nullptr) {
    m_version_check->check(reply.headers);
  } else {
    version::check_service_version(reply.headers);
  }

  auto header = service::header_value(reply.headers, k_status_code_header);
  // A value with bytes outside tab and printable ASCII is passed over silently; printable text
  // that is not a status code gets the warning below.
  if (!header || !is_header_text(*header)) return reply;
  if (auto code = status_code_of(*header)) return check_status(std::move(reply), *code);
  CORVANE_WARN(k_log_target, "Invalid X-Corvane-Status-Code: {}", *header);
  return reply;
}

std::string_view ApiClient::setting_of(std::string_view url) const {
  try {
    // Compares origins only, so any path on the configured server maps to the setting's name. An
    // empty result makes answered leave out its question about the address.
    return url::origin(url) == m_origin ? k_base_url_key : std::string_view();
  } catch (const Error&) {
    return {};
  }
}

std::string ApiClient::answered(const Reply& reply, int status) const {
  auto text = fmt::format("the server at {} answered {}", url::shown(reply.url), status);
  auto odd = odd_body(reply);
  // JSON and blank bodies need no remark. An HTML page from the configured origin adds both the
  // words "with an HTML page" and the question whether the base URL is right.
  if (odd.empty()) return text;
  text += fmt::format(" with {}", odd);
  if (!setting_of(reply.url).empty()) {
    text += fmt::format(": is `{}` your tenant's address?", k_base_url_key);
  }
  return text;
}

template <typename T>
T ApiClient::decode(const Reply& reply) const {
  try {
    return with_context("error decoding response body",
                        [&] { return models::read_json<T>(reply.body); });
  } catch (Error& error) {
    throw error.with_hint(answered(reply, reply.status));
  }
}

// status is passed apart from the reply because send may call this twice, first with the HTTP
// status and then with the header's code. The reply comes back unchanged for 200 to 299; all other
// values throw.
Reply ApiClient::check_status(Reply reply, int status) const {
  if (status >= 200 && status <= 299) return reply;
  auto hint = answered(reply, status);
  if (status >= 500 && status <= 599) {
    throw Error("Server error: " + status_text(status)).with_hint(std::move(hint));
  }
  if (status < 400 || status > 499) {
    throw Error("Invalid response status code: " + status_text(status)).with_hint(std::move(hint));
  }
  auto text = text::lossy_utf8(reply.body);
  std::optional<std::string> detail;
  try {
    detail = models::error_text(models::read_json<models::ErrorResponse>(text));
  } catch (const Error&) {
    // A page, or more than a line, of what is not the service's JSON is
    // summarised by the hint rather than shown.
    bool line = text.size() <= k_max_detail && text.find_first_of("\r\n") == std::string::npos;
    // odd_body is empty for valid JSON of another shape and for a blank body, and both are kept at
    // any length. Other text is kept only as one line of at most 200 bytes, so a short "Not found"
    // is shown and a long log is not.
    if (odd_body(reply).empty() || (line && !is_html(reply))) detail = std::move(text);
  }
  if (status == 401 || status == 403) throw refusal(status, detail.value_or(""), std::move(hint));
  auto message = fmt::format("Client error: {}", status_text(status));
  if (detail) message += " " + *detail;
  throw Error(message).with_hint(std::move(hint));
}

Error ApiClient::refusal(int status, const std::string& detail, std::string answered) const {
  // A reply that says nothing ("{}", an empty body) is replaced by what the
  // status means for the token that was sent.
  auto first = detail.find_first_not_of(" \t\r\n");
  auto last = detail.find_last_not_of(" \t\r\n");
  // Trims the blanks: two spaces, {} and a newline give first 2 and last 3, so substr(2, 2) is {}.
  auto said = first == std::string::npos ? std::string() : detail.substr(first, last - first + 1);
  if (said.empty() || said == "{}" || said == "[]" || said == "null" || said == "\"\"") {
    if (!m_token) {
      said = "no token was sent";
    } else if (status == 401) {
      said = "the service did not accept the token";
    } else {
      said = "the token is not allowed to make this request";
    }
  }
  Error error(fmt::format("Client error: {} {}", status_text(status), said));
  error.with_hint(std::move(answered));
  const std::string where =
      "`corvane-ai config list --show-source` shows where each setting comes from";
  if (!m_token) {
    return error.with_hint(
        "set a token with `corvane-ai config set broker.auth.token <token>` or the "
        "PACT_BROKER_TOKEN environment variable; " +
        where);
  }
  // Without a known source the advice stays general; otherwise it names the place where the token
  // has to be changed.
  if (m_token_source.empty()) return error.with_hint("check the token in use; " + where);
  return error.with_hint(fmt::format(
      "the token in use comes from {}; check it or replace it there; {}", m_token_source, where));
}

// 200 means done and 202 still running. send has already thrown for statuses outside the 200s, so
// the throw below meets only other 2xx values such as 204. HEAD is enough, as the status alone
// decides.
bool ApiClient::is_job_complete(std::string_view status_url) {
  auto reply = send(head(status_url));
  if (reply.status == 200) return true;
  if (reply.status == 202) return false;
  throw Error(fmt::format("Invalid response status code: {}", reply.status))
      .with_hint(answered(reply, reply.status));
}

template <typename T>
T ApiClient::wait_for_result(const models::StatusResponse& status) {
  auto start = m_now();
  for (;;) {
    // Checked before each poll, not during a request or a sleep, so the wait can run past
    // k_job_time_limit by one sleep and one status request with its retries. The first poll comes
    // at once, without a sleep.
    if (auto waited = m_now() - start; waited > k_job_time_limit) {
      throw Error(fmt::format("Timed out waiting for job to complete after {}",
                              text::duration_text(
                                  std::chrono::duration_cast<std::chrono::seconds>(waited))))
          .with_hint(
              "the job may still finish on the service, but this run has stopped waiting for it");
    }
    if (is_job_complete(status.status_url)) break;
    m_retry.sleep(k_poll_interval);
  }
  auto reply = send(get(status.result_url));
  return with_context("Unable to parse result from Corvane", [&] { return decode<T>(reply); });
}

// The template body is in this file, so each result type that other files wait for needs an
// explicit instantiation here, or it will not link.
template models::GenerationOutput ApiClient::wait_for_result(const models::StatusResponse&);
template models::RefineOutput ApiClient::wait_for_result(const models::StatusResponse&);
template models::PatchPactsOutput ApiClient::wait_for_result(const models::StatusResponse&);

template <typename T>
T ApiClient::run_job(std::string_view path, std::string json_body) {
  // Blocks until the job ends or wait_for_result gives up. The reply to the POST is decoded as a
  // StatusResponse, whose two URLs drive the polling and the final GET.
  auto reply = send(post(path, std::move(json_body)));
  auto status = decode<models::StatusResponse>(reply);
  return wait_for_result<T>(status);
}

models::Entitlements ApiClient::entitlements() {
  auto reply = send(get("entitlement"));
  return with_context("Unable to parse entitlements from Corvane API",
                      [&] { return decode<models::Entitlements>(reply); });
}

models::GenerationOutput ApiClient::generate(models::GenerationInput input) {
  return run_job<models::GenerationOutput>("generate", models::write_json(std::move(input)));
}

models::RefineOutput ApiClient::review(const models::RefineInput& input) {
  return run_job<models::RefineOutput>("review", models::write_json(input));
}

models::PatchPactsOutput ApiClient::patch(const models::PatchPactsInput& input) {
  return run_job<models::PatchPactsOutput>("patch", models::write_json(input));
}

std::string download(std::string_view url, const config::Config& config,
                     const system::Environment& env, const Seams& seams) {
  CORVANE_DEBUG(k_log_target, "Downloading {}", url::shown(url));
  auto settings = shared_settings(config, env, seams);
  // Redirects are allowed here, where no Authorization header or client identity is set that could
  // follow them to another host.
  settings.max_redirects = k_max_download_redirects;
  auto transport = make_transport(std::move(settings), seams);
  // There is no API base to resolve against, so the URL has to be absolute.
  Request request{.method = Method::Get, .url = url::parse_absolute(url)};
  // The command names the document's URL.
  auto reply = retry::send(*transport, request, retry_seams(seams), {.url = false});
  if (reply.status < 200 || reply.status > 299) throw Error(status_text(reply.status));
  // The move is needed: body is a member, so a plain return would copy it.
  return std::move(reply.body);
}

}  // namespace corvane_ai::service
