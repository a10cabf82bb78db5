#include "client/url.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "error.hpp"

namespace corvane_ai::client::url {

namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
bool has_scheme(std::string_view text) {
  auto colon = text.find(':');
  // Past this test the text has a first character, so text[0] below is valid.
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + colon, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

CurlText get_part(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  auto code = curl_url_get(handle, part, &text, 0);
  if (code != CURLUE_OK) throw Error(curl_url_strerror(code));
  return CurlText(text);
}

}  // namespace

std::string parse_absolute(std::string_view text) {
  // libcurl takes C strings: a NUL would silently cut the URL short.
  if (text.find('\0') != std::string_view::npos) throw Error("URL contains a NUL character");
  if (!has_scheme(text)) throw Error("relative URL without a base");
  UrlHandle handle(curl_url());
  if (!handle) throw Error("out of memory");
  auto code = curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), 0);
  if (code != CURLUE_OK) throw Error(curl_url_strerror(code));
  // Only web addresses: a reply must not steer the client to local files or
  // other protocols.
  std::string scheme = get_part(handle.get(), CURLUPART_SCHEME).get();
  if (scheme != "http" && scheme != "https") {
    throw Error("unsupported URL scheme `" + scheme + "`");
  }
  return get_part(handle.get(), CURLUPART_URL).get();
}

}  // namespace corvane_ai::client::url
