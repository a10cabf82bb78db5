#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "types/settings.hpp"

namespace corvane_ai::printer {

// `text` without its ANSI escape sequences (CSI, OSC and string controls, and
// two-byte escapes); everything else is kept unchanged.
std::string strip_escapes(std::string_view text);

// Writes `text` whole to standard output, keeping escape sequences only when
// the colour rule allows them there. A reader that has gone away is ignored;
// any other failure ends the process with status 1.
void write_stdout(std::string_view text);

// Where command results go: standard output, unless --quiet silences it.
// Appends nothing; callers write their own newlines.
class Printer {
 public:
  explicit Printer(bool quiet) : m_quiet(quiet) {}
  // Quiet exactly when the global settings hold the Quiet output level.
  explicit Printer(const std::optional<types::GlobalSettings>& settings);

  bool quiet() const { return m_quiet; }

  void write(std::string_view text) const {
    if (!m_quiet) write_stdout(text);
  }

  template <typename... Args>
  void print(fmt::format_string<Args...> format, Args&&... args) const {
    if (!m_quiet) write_stdout(fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  bool m_quiet;
};

}  // namespace corvane_ai::printer
