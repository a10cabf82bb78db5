#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "service/headers.hpp"

namespace corvane_ai::service {

enum class Method { Get, Head, Post };

std::string_view method_name(Method method);

// One HTTP request, complete in memory so that it can be sent again.
struct Request {
  Method method = Method::Get;
  std::string url;  // absolute, already resolved
  service::Headers headers;
  std::string body;  // sent with POST only
};

struct Reply {
  int status = 0;
  service::Headers headers;  // of the final reply, after redirects
  std::string body;
  // The URL asked for, which the errors about the reply name; set by
  // `ApiClient::send`.
  std::string url;
};

// A request that got no usable reply. Transient failures (time-outs, failed
// connections, connections closed or reset mid-way) are worth another try.
struct TransportFailure {
  // The failures a wrong URL causes, which the error explains.
  enum class Cause {
    Other,
    Refused,      // nothing listens at the host and port
    UnknownHost,  // the host name has no address
    NotTls,       // an https:// URL whose server speaks plain HTTP
    NoReply,      // an http:// URL whose server closed without a word
  };

  bool transient = false;
  std::string message;
  // What the user can do about it, where the transport knows more than the
  // message says (the proxy variable of a proxy it could not reach); empty
  // otherwise.
  std::string hint;
  Cause cause = Cause::Other;
};

using Outcome = std::variant<Reply, TransportFailure>;

// Sends one request and waits for the whole reply. Implementations keep
// their connection between calls.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Outcome perform(const Request& request) = 0;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

struct TransportSettings {
  std::string user_agent;
  // The longest one attempt may take: connecting, sending and the whole
  // reply.
  std::chrono::seconds time_limit{30};
  // The operating system's roots instead of the built-in ones.
  bool native_roots = false;
  // Where the operating system's roots are, when the run's SSL_CERT_FILE and
  // SSL_CERT_DIR say; otherwise the system's defaults.
  std::optional<std::string> roots_file;
  std::optional<std::string> roots_dir;
  // PEM text with the client certificate, its chain and its key.
  std::optional<std::string> identity;
  // Proxy variables as read at construction.
  struct Proxy {
    std::string name;      // upper case, as looked up: "HTTPS_PROXY"
    std::string variable;  // as the environment spells it: "https_proxy"
    std::string value;
  };
  std::vector<Proxy> proxies;
  // The clock of the time limit.
  SteadyNow now;
  // Longer replies end the request with an error instead of exhausting
  // memory. Whole MiB.
  std::size_t max_body_size = 64 * 1024 * 1024;
  // Redirects followed before the request fails.
  long max_redirects = 10;
};

// Whether the NO_PROXY entry `entry` (lower case, not "*") names `host`
// (lower case, an IPv6 address without brackets), as libcurl decides it: a
// name itself or a domain it lies in (a leading dot optional), an IPv4
// address or a range holding it ("127.0.0.0/8"), an IPv6 address itself.
bool no_proxy_matches(std::string_view host, std::string_view entry);

// The libcurl transport. Throws an Error when the handle cannot be set up.
std::unique_ptr<Transport> make_curl_transport(TransportSettings settings);

}  // namespace corvane_ai::service

namespace corvane_ai::service {

// Why a PEM client identity (certificate, chain, private key) is unusable,
// in the TLS layer's words; nothing when it is usable.
std::optional<std::string> identity_problem(const std::string& pem);

}  // namespace corvane_ai::service
