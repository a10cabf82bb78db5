#pragma once

namespace corvane_ai::test {

// Tests built for Windows run under Wine: what cannot mean anything there
// (pseudo-terminals, POSIX file modes, certificate checks, which Wine's TLS
// does not make) skips with its reason.
#ifdef _WIN32
inline constexpr bool k_windows = true;
#else
inline constexpr bool k_windows = false;
#endif

}  // namespace corvane_ai::test
