#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "terminal/sink.hpp"
#include "types/settings.hpp"

namespace corvane_ai::terminal {

// `text` without its ANSI escape sequences (CSI, OSC and string controls, and
// two-byte escapes); everything else is kept unchanged.
std::string strip_escapes(std::string_view text);

// Writes `text` whole to `sink`, keeping escape sequences only when the
// colour rule allows them there.
void write_styled(terminal::Sink& sink, std::string_view text);

// Where command results go: standard output, unless --quiet silences it.
// Appends nothing; callers write their own newlines.
class Printer {
 public:
  Printer(terminal::Sink& out, bool quiet) : m_out(&out), m_quiet(quiet) {}
  // Quiet exactly when the global settings hold the Quiet output level.
  Printer(terminal::Sink& out, const std::optional<types::GlobalSettings>& settings);

  bool quiet() const { return m_quiet; }

  void write(std::string_view text) const {
    if (!m_quiet) write_styled(*m_out, text);
  }

  template <typename... Args>
  void print(fmt::format_string<Args...> format, Args&&... args) const {
    if (!m_quiet) write_styled(*m_out, fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  terminal::Sink* m_out;
  bool m_quiet;
};

}  // namespace corvane_ai::terminal
