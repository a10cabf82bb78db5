#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include <fcntl.h>

namespace corvane_ai::test {

// Tests built for Windows run under Wine: what cannot mean anything there
// (pseudo-terminals, POSIX file modes, certificate checks, which Wine's TLS
// does not make) skips with its reason.
#ifdef _WIN32
inline constexpr bool k_windows = true;
#else
inline constexpr bool k_windows = false;
#endif

// For open(): files the tests redirect output into hold bytes as written, as
// the program's own binary-mode streams write them.
#ifdef O_BINARY
inline constexpr int k_binary = O_BINARY;
#else
inline constexpr int k_binary = 0;
#endif

// A path as the program's messages show it: with backslashes on Windows,
// whichever separator made it, and as it is elsewhere.
inline std::string shown_path(const std::filesystem::path& path) {
  auto text = path.string();
  if (k_windows) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace corvane_ai::test
