#pragma once

#include <string>
#include <string_view>

namespace corvane_ai::text {

// The SHA-256 digest of `bytes` in lower-case hexadecimal: a fingerprint of a
// file's content that a changed file does not match.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvane_ai::text
