/*
 * Takes URLs apart and rebuilds them with libcurl's URL parser. Each public function parses its
 * text into a handle of its own, changes or reads parts of it, and copies the result out, so
 * nothing is shared between calls. `get_part` and `set_part` turn libcurl's error codes into an
 * Error, which callers see from all of these functions but `shown`, which falls back to cutting
 * the text by hand.
 */
#include "service/url.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "error.hpp"
#include "service/curl_library.hpp"

namespace corvane_ai::service::url {

namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl().url_cleanup(handle); }
};
// Strings from `url_get` are allocated by libcurl and must go back through its own free, not
// `delete`.
struct TextDeleter {
  void operator()(char* text) const { curl().free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
bool has_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  // Any other character before the first colon rules a scheme out: `example.com/a:b` fails at the
  // slash. `localhost:8080` passes, and libcurl then decides.
  return std::all_of(text.begin(), text.begin() + colon, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

CurlText get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  auto code = curl().url_get(handle, part, &text, flags);
  if (code != CURLUE_OK) throw Error(curl().url_strerror(code));
  return CurlText(text);
}

// Sets a part; libcurl takes C strings, so a NUL would silently cut it short.
void set_part(CURLU* handle, CURLUPart part, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw Error("URL contains a NUL character");
  auto code = curl().url_set(handle, part, std::string(text).c_str(), 0);
  if (code != CURLUE_OK) throw Error(curl().url_strerror(code));
}

UrlHandle parse(std::string_view text) {
  // Text with a NUL skips this check so that `set_part` reports the NUL, the more exact reason.
  if (text.find('\0') == std::string_view::npos && !has_scheme(text)) {
    throw Error("relative URL without a base");
  }
  UrlHandle handle(curl().url());
  if (!handle) throw Error("out of memory");
  set_part(handle.get(), CURLUPART_URL, text);
  return handle;
}

std::string lower_host(CURLU* handle) {
  std::string host = get_part(handle, CURLUPART_HOST).get();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

}  // namespace

std::string parse_absolute(std::string_view text) {
  auto handle = parse(text);
  // Only web addresses: a reply must not steer the client to local files or
  // other protocols.
  std::string scheme = get_part(handle.get(), CURLUPART_SCHEME).get();
  if (scheme != "http" && scheme != "https") {
    throw Error("unsupported URL scheme `" + scheme + "`");
  }
  return get_part(handle.get(), CURLUPART_URL).get();
}

std::string replace_path(std::string_view base, std::string_view path) {
  auto handle = parse(base);
  get_part(handle.get(), CURLUPART_HOST);  // throws without a host
  set_part(handle.get(), CURLUPART_PATH, path);
  return get_part(handle.get(), CURLUPART_URL).get();
}

std::string resolve(std::string_view base, std::string_view reference) {
  auto handle = parse(base);
  set_part(handle.get(), CURLUPART_URL, reference);
  return get_part(handle.get(), CURLUPART_URL).get();
}

std::string host(std::string_view url) {
  auto handle = parse(url);
  auto name = lower_host(handle.get());
  if (name.starts_with('[') && name.ends_with(']')) name = name.substr(1, name.size() - 2);
  return name;
}

std::string port(std::string_view url) {
  auto handle = parse(url);
  return get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).get();
}

std::string shown(std::string_view url) {
  try {
    auto handle = parse(url);
    for (auto part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                      CURLUPART_FRAGMENT}) {
      // A null value clears the part.
      curl().url_set(handle.get(), part, nullptr, 0);
    }
    return get_part(handle.get(), CURLUPART_URL).get();
  } catch (const Error&) {
    // Text libcurl refuses: cut by hand where the parts would begin.
    std::string text(url.substr(0, url.find_first_of("?#")));
    auto start = text.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    auto at = text.rfind('@', text.find('/', start));
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
    return text;
  }
}

std::string origin(std::string_view url) {
  auto handle = parse(url);
  std::string scheme = get_part(handle.get(), CURLUPART_SCHEME).get();
  std::string host = lower_host(handle.get());
  std::string port = get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).get();
  bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  return scheme + "://" + host + (default_port ? "" : ":" + port);
}

}  // namespace corvane_ai::service::url
