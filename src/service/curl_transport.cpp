#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "service/curl_library.hpp"
#ifndef _WIN32
#include <unistd.h>

#include "service/openssl_library.hpp"
#endif
#include "error.hpp"
#include "service/api_client.hpp"
#include "service/transport.hpp"
#include "service/url.hpp"
#ifdef _WIN32
#include "system/file.hpp"
#include "system/paths.hpp"
#endif

namespace corvane_ai::service {

extern const std::string_view k_builtin_roots;

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Post:
      return "POST";
  }
  return "GET";
}

namespace {

using namespace std::chrono;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Far more than any reply of the service carries.
constexpr std::size_t k_max_headers = 1000;
constexpr std::size_t k_max_header_bytes = 256 * 1024;

// What one attempt has received so far, and when it must end.
struct Transfer {
  Reply reply;
  SteadyNow now;
  steady_clock::time_point deadline;
  std::size_t max_body_size = 0;
  std::size_t header_bytes = 0;
  bool timed_out = false;
  bool too_large = false;
  bool too_many_headers = false;
};

std::string_view trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Every reply of a redirect chain (and any 100 Continue) starts afresh.
  if (line.starts_with("HTTP/")) {
    transfer.reply.headers.clear();
    transfer.header_bytes = 0;
  } else if (transfer.reply.headers.size() >= k_max_headers ||
             (transfer.header_bytes += line.size()) > k_max_header_bytes) {
    // A reply that never ends its headers must not exhaust memory.
    transfer.too_many_headers = true;
    return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.reply.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.reply.body.size() + size * count > transfer.max_body_size) {
    transfer.too_large = true;
    return 0;
  }
  transfer.reply.body.append(data, size * count);
  return size * count;
}

// Called at least once a second whatever arrives, so that a reply trickling
// in a byte at a time still ends at the deadline.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.now() < transfer.deadline) return 0;
  transfer.timed_out = true;
  return 1;
}

#ifndef _WIN32
// Where the distributions keep their bundle and folder of roots. OpenSSL's
// compiled-in defaults name only the ones of the system it was built on, and
// the static executables run on every distribution.
constexpr std::array k_root_files{
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Alpine, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/ssl/cert.pem",                                  // Alpine
};
constexpr std::array k_root_dirs{"/etc/ssl/certs", "/etc/pki/tls/certs"};

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

// Adds the operating system's roots the way OpenSSL finds them: the file and
// folder the run's SSL_CERT_FILE and SSL_CERT_DIR name, else OpenSSL's
// default file or, missing that, the first distribution's bundle found, and
// the folders that exist (libcurl itself reads neither variable). As with
// OpenSSL's own defaults, a named file or folder that is missing is no error:
// the handshake then fails to verify.
CURLcode use_system_roots(CURL*, void* ssl_ctx, void* data) {
  const auto& settings = *static_cast<const TransportSettings*>(data);
  const auto& ssl = openssl();
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (settings.roots_file) {
    ssl.SSL_CTX_load_verify_locations(ctx, settings.roots_file->c_str(), nullptr);
  } else {
    const char* file = ssl.X509_get_default_cert_file();
    if (!exists(file)) {
      auto known = std::find_if(k_root_files.begin(), k_root_files.end(), exists);
      if (known != k_root_files.end()) file = *known;
    }
    ssl.SSL_CTX_load_verify_locations(ctx, file, nullptr);
  }
  if (settings.roots_dir) {
    ssl.SSL_CTX_load_verify_locations(ctx, nullptr, settings.roots_dir->c_str());
  } else {
    ssl.SSL_CTX_load_verify_locations(ctx, nullptr, ssl.X509_get_default_cert_dir());
    for (const char* dir : k_root_dirs) {
      if (exists(dir)) ssl.SSL_CTX_load_verify_locations(ctx, nullptr, dir);
    }
  }
  ssl.ERR_clear_error();
  return CURLE_OK;
}
#endif

#ifdef _WIN32
// The roots SSL_CERT_FILE and SSL_CERT_DIR name, as PEM text: the file's and
// that of every file in the folder (OpenSSL's hashed names are links to
// them, or copies: a root given twice is still one root). A file that cannot
// be read adds nothing, as OpenSSL skips it; none when neither is set.
std::optional<std::string> named_roots(const TransportSettings& settings) {
  if (!settings.roots_file && !settings.roots_dir) return std::nullopt;
  std::string pem;
  auto add = [&](const std::filesystem::path& path) {
    try {
      pem += system::read_file(path);
      pem += '\n';
    } catch (const Error&) {
    }
  };
  if (settings.roots_file) add(system::path_from_utf8(*settings.roots_file));
  if (settings.roots_dir) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(system::path_from_utf8(*settings.roots_dir), error)) {
      if (entry.is_regular_file(error)) add(entry.path());
    }
  }
  return pem;
}

// Windows reports resets and aborts as socket errors (WSAECONNABORTED,
// WSAECONNRESET), not as errno values.
constexpr long k_socket_aborted = 10053;
constexpr long k_socket_reset = 10054;
#endif

bool is_refusal(long os_error) {
#ifdef _WIN32
  constexpr long k_socket_refused = 10061;  // WSAECONNREFUSED
  if (os_error == k_socket_refused) return true;
#endif
  return os_error == ECONNREFUSED;
}

bool is_transient(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
#ifdef _WIN32
      if (os_error == k_socket_aborted || os_error == k_socket_reset) return true;
#endif
      return os_error == ECONNRESET || os_error == ECONNABORTED;
  }
}

// The failures a wrong URL causes, in words that name its host and port
// (libcurl adds its own timings, a TLS handshake with a plain HTTP server
// ends in OpenSSL's "wrong version number", and a TLS server given plain
// HTTP closes without a reply).
void explain(TransportFailure& failure, CURLcode code, long os_error, const std::string& url) {
  using Cause = TransportFailure::Cause;
  std::string host;
  std::string port;
  try {
    host = url::host(url);
    port = url::port(url);
  } catch (const Error&) {
    return;
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST) {
    failure.cause = Cause::UnknownHost;
    failure.message = fmt::format("could not resolve host {}", host);
  } else if (code == CURLE_COULDNT_CONNECT && is_refusal(os_error)) {
    failure.cause = Cause::Refused;
    failure.message = fmt::format("connection refused by {} port {}", host, port);
  } else if (code == CURLE_SSL_CONNECT_ERROR &&
             failure.message.find("wrong version number") != std::string::npos) {
    failure.cause = Cause::NotTls;
    failure.message =
        fmt::format("{} port {} does not speak TLS (wrong version number)", host, port);
  } else if (code == CURLE_GOT_NOTHING && url.starts_with("http:")) {
    failure.cause = Cause::NoReply;
    failure.message = fmt::format("{} port {} closed the connection without a reply", host, port);
  }
}

#ifndef _WIN32
std::string tls_error_text() {
  auto code = openssl().ERR_get_error();
  openssl().ERR_clear_error();
  if (code == 0) return "no certificate or private key found";
  char text[256];
  openssl().ERR_error_string_n(code, text, sizeof text);
  return text;
}
#endif

// An IPv4 address in dotted decimal, as a number.
std::optional<std::uint32_t> ipv4_address(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

}  // namespace

bool no_proxy_matches(std::string_view host, std::string_view entry) {
  if (auto address = ipv4_address(host)) {
    auto slash = entry.find('/');
    auto network = ipv4_address(entry.substr(0, slash));
    if (!network) return false;
    unsigned bits = 32;
    if (slash != std::string_view::npos) {
      auto text = entry.substr(slash + 1);
      if (text.empty() || text.size() > 2 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
      }
      bits = static_cast<unsigned>(std::stoi(std::string(text)));
      if (bits > 32) return false;
    }
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*address & mask) == (*network & mask);
  }
  if (host.find(':') != std::string_view::npos) {
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    return host == entry;
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  while (entry.ends_with('.')) entry.remove_suffix(1);
  while (host.ends_with('.')) host.remove_suffix(1);
  if (entry.empty()) return false;
  return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                           host[host.size() - entry.size() - 1] == '.');
}

namespace {

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(TransportSettings settings) : m_settings(std::move(settings)) {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef CORVANE_STATIC
      // The linked-in OpenSSL would read a configuration from the paths of the
      // system it was built on, or OPENSSL_CONF, and load the modules it names,
      // built for another C library: it reads none, the same on every system.
      OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
      curl().global_init(CURL_GLOBAL_DEFAULT);
    });
    m_handle = curl().easy_init();
    if (m_handle == nullptr) throw Error("Failed to create the HTTP client");
    configure();
  }
  ~CurlTransport() override { curl().easy_cleanup(m_handle); }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Outcome perform(const Request& request) override {
    Transfer transfer{.now = m_settings.now,
                      .deadline = m_settings.now() + m_settings.time_limit,
                      .max_body_size = m_settings.max_body_size};
    Slist headers = request_headers(request);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    set(CURLOPT_NOBODY, request.method == Method::Head ? 1L : 0L);
    if (request.method == Method::Get) set(CURLOPT_HTTPGET, 1L);
    if (request.method == Method::Post) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.data());
    }
    set(CURLOPT_PROXY, proxy_for(request.url).c_str());
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_XFERINFODATA, &transfer);
    m_error[0] = '\0';

    CURLcode code = curl().easy_perform(m_handle);
    // The handle outlives this call; nothing may point at this frame.
    set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    set(CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));

    if (code == CURLE_OK) {
      long status = 0;
      curl().easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
      transfer.reply.status = static_cast<int>(status);
      return std::move(transfer.reply);
    }
    if (transfer.timed_out) return TransportFailure{true, "operation timed out"};
    if (transfer.too_many_headers) {
      return TransportFailure{false, fmt::format("reply headers exceed {} fields or {} KiB",
                                                 k_max_headers, k_max_header_bytes / 1024)};
    }
    if (transfer.too_large) {
      return TransportFailure{false, fmt::format("reply body larger than {} MiB",
                                                 m_settings.max_body_size / (1024 * 1024))};
    }
    long os_error = 0;
    curl().easy_getinfo(m_handle, CURLINFO_OS_ERRNO, &os_error);
    std::string message = m_error[0] != '\0' ? m_error : curl().easy_strerror(code);
    TransportFailure failure{is_transient(code, os_error), message, proxy_hint(request.url, code)};
    if (failure.hint.empty()) failure.hint = certificate_hint(code);
    if (failure.hint.empty()) explain(failure, code, os_error, request.url);
    return failure;
  }

 private:
  template <typename V>
  void set(CURLoption option, V value) {
    if (auto code = curl().easy_setopt(m_handle, option, value); code != CURLE_OK) {
      throw Error(fmt::format("Failed to set up the HTTP client: {}", curl().easy_strerror(code)));
    }
  }

  void configure() {
    set(CURLOPT_ERRORBUFFER, m_error);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, m_settings.user_agent.c_str());
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_ACCEPT_ENCODING, "gzip, br");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, m_settings.max_redirects);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_NOPROXY, proxy_variable("NO_PROXY").c_str());
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_progress);

    // Only the chosen roots: libcurl's compiled-in bundle and folder are
    // switched off in both cases.
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
#ifndef _WIN32
    // Schannel has no CA folder at all, and refuses the option.
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
#endif
    if (m_settings.native_roots) {
#ifdef _WIN32
      // Schannel verifies against the Windows certificate store, or against
      // the roots the variables name alone: given any roots of its own, it
      // takes no others.
      if (auto roots = named_roots(m_settings)) {
        curl_blob blob{roots->data(), roots->size(), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
      } else {
        set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
      }
#else
      set(CURLOPT_SSL_CTX_FUNCTION, use_system_roots);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&m_settings));
#endif
    } else {
      curl_blob roots{const_cast<char*>(k_builtin_roots.data()), k_builtin_roots.size(),
                      CURL_BLOB_NOCOPY};
      set(CURLOPT_CAINFO_BLOB, &roots);
    }
    if (m_settings.identity) {
      curl_blob identity{m_settings.identity->data(), m_settings.identity->size(), CURL_BLOB_COPY};
      set(CURLOPT_SSLCERTTYPE, "PEM");
      set(CURLOPT_SSLCERT_BLOB, &identity);
      set(CURLOPT_SSLKEYTYPE, "PEM");
      set(CURLOPT_SSLKEY_BLOB, &identity);
    }
  }

  Slist request_headers(const Request& request) const {
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
      auto* next = curl().slist_append(list, line.c_str());
      if (next == nullptr) {
        curl().slist_free_all(list);
        throw Error("out of memory");
      }
      list = next;
    };
    for (const auto& header : request.headers) append(header.name + ": " + header.value);
    // Bodies go at once, without waiting for a 100 Continue.
    append("Expect:");
    return Slist(list);
  }

  const TransportSettings::Proxy* proxy_setting(std::string_view name) const {
    for (const auto& proxy : m_settings.proxies) {
      if (proxy.name == name) return &proxy;
    }
    return nullptr;
  }

  std::string proxy_variable(std::string_view name) const {
    const auto* proxy = proxy_setting(name);
    return proxy != nullptr ? proxy->value : std::string();
  }

  // The proxy variable that applies to `url` by its scheme, NO_PROXY aside.
  const TransportSettings::Proxy* proxy_setting_for(std::string_view url) const {
    const auto* proxy = proxy_setting(url.starts_with("https:") ? "HTTPS_PROXY" : "HTTP_PROXY");
    return proxy != nullptr ? proxy : proxy_setting("ALL_PROXY");
  }

  // An empty text keeps libcurl from reading the variables itself.
  std::string proxy_for(std::string_view url) const {
    const auto* proxy = proxy_setting_for(url);
    return proxy != nullptr ? proxy->value : std::string();
  }

  // The hint of a certificate the trust roots in use do not vouch for:
  // behind a corporate proxy or root, the system's store usually does.
  std::string certificate_hint(CURLcode code) const {
    if (code != CURLE_PEER_FAILED_VERIFICATION) return {};
    if (!m_settings.native_roots) {
      return "the built-in trust roots do not vouch for the server's certificate: if a "
             "corporate proxy or root signs it, --native-tls uses the system's certificate "
             "store, and SSL_CERT_FILE names a file of further roots";
    }
#ifdef _WIN32
    if (m_settings.roots_file || m_settings.roots_dir) {
      return "the roots that SSL_CERT_FILE and SSL_CERT_DIR name do not vouch for the server's "
             "certificate; while either is set, the Windows certificate store is not used";
    }
#endif
    return "the system's certificate store does not vouch for the server's certificate: "
           "SSL_CERT_FILE or SSL_CERT_DIR name further roots";
  }

  // The hint of a failure to reach the proxy a request went through, which
  // names the variable that set it; empty for any other failure.
  std::string proxy_hint(const std::string& url, CURLcode code) const {
    const auto* proxy = proxy_setting_for(url);
    if (proxy == nullptr) return {};
    long connect_code = 0;
    curl().easy_getinfo(m_handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    bool refused = connect_code != 0 && (connect_code < 200 || connect_code > 299);
    bool unreachable = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY ||
                       (code == CURLE_COULDNT_CONNECT && !bypasses_proxy(url));
    if (!refused && !unreachable) return {};
    auto shown = redact_url(proxy->value);
    return fmt::format(
        "the request went through the proxy {} sets ({}){}: check that the proxy runs, or unset "
        "{} (hosts listed in NO_PROXY bypass it)",
        proxy->variable, shown,
        refused ? fmt::format(", which refused it with status {}", connect_code) : "",
        proxy->variable);
  }

  // Whether NO_PROXY names the host of `url`, as libcurl matches it: "*";
  // for a name, the name itself or a domain it lies in (a leading dot
  // optional); for an IPv4 address, the address or a range holding it
  // (127.0.0.0/8); for an IPv6 address, the address itself.
  bool bypasses_proxy(const std::string& url) const {
    std::string host;
    try {
      host = url::host(url);
    } catch (const Error&) {
      return false;
    }
    const std::string no_proxy = proxy_variable("NO_PROXY");
    std::string_view list = no_proxy;
    while (!list.empty()) {
      auto comma = list.find(',');
      auto entry = trim(list.substr(0, comma));
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      if (entry == "*") return true;
      std::string name(entry);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (no_proxy_matches(host, name)) return true;
    }
    return false;
  }

  TransportSettings m_settings;
  CURL* m_handle = nullptr;
  char m_error[CURL_ERROR_SIZE] = {};
};

}  // namespace

std::unique_ptr<Transport> make_curl_transport(TransportSettings settings) {
  if (!settings.now) settings.now = [] { return steady_clock::now(); };
  return std::make_unique<CurlTransport>(std::move(settings));
}

#ifdef _WIN32
// Schannel takes client identities only from PKCS #12 files or the Windows
// certificate store, never from PEM.
std::optional<std::string> identity_problem(const std::string&) {
  return "a PEM client identity cannot be used with Windows' TLS (Schannel)";
}
#else
std::optional<std::string> identity_problem(const std::string& pem) {
  const auto& ssl = openssl();
  ssl.ERR_clear_error();
  std::unique_ptr<BIO, decltype(ssl.BIO_free)> certs(
      ssl.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), ssl.BIO_free);
  std::unique_ptr<X509, decltype(ssl.X509_free)> cert(
      ssl.PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr), ssl.X509_free);
  if (!cert) return tls_error_text();
  std::unique_ptr<BIO, decltype(ssl.BIO_free)> keys(
      ssl.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), ssl.BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(ssl.EVP_PKEY_free)> key(
      ssl.PEM_read_bio_PrivateKey(keys.get(), nullptr, nullptr, nullptr), ssl.EVP_PKEY_free);
  if (!key) return tls_error_text();
  if (ssl.X509_check_private_key(cert.get(), key.get()) != 1) return tls_error_text();
  return std::nullopt;
}
#endif

}  // namespace corvane_ai::service
