#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::service::url {

// Parses `text` as an absolute http or https URL and returns it in normalised
// form. Throws an Error with the reason, e.g. "relative URL without a base".
std::string parse_absolute(std::string_view text);

// The absolute URL `base` with its whole path replaced by `path`; `base` must
// have a scheme and a host. Throws an Error with the reason.
std::string replace_path(std::string_view base, std::string_view path);

// `reference` (a relative path or an absolute URL) resolved against the
// absolute URL `base` (RFC 3986). Throws an Error with the reason.
std::string resolve(std::string_view base, std::string_view reference);

// The host of `url` in lower case, an IPv6 address without its brackets.
// Throws an Error with the reason.
std::string host(std::string_view url);

// The port of `url`, the scheme's default when it names none. Throws an
// Error with the reason.
std::string port(std::string_view url);

// `url` as an error shows it: without the user, password, query and
// fragment, any of which may carry a credential.
std::string shown(std::string_view url);

// scheme://host, with :port when it is not the scheme's default; the host in
// lower case. Throws an Error with the reason.
std::string origin(std::string_view url);

}  // namespace corvane_ai::service::url
