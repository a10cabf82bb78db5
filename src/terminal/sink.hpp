#pragma once

#include <string_view>

#include "system/environment.hpp"

namespace corvane_ai::terminal {

// The colour rule: whether ANSI escape sequences should reach a stream, from
// NO_COLOR, CLICOLOR_FORCE, CLICOLOR, whether the stream is a terminal, TERM
// and CI, first match wins.
bool color_enabled(const system::Environment& env, bool terminal);

// Where a run writes text: standard output or error, or memory in tests.
// It carries what it knows of its reader: whether that is a terminal and
// whether the colour rule lets escape sequences through.
class Sink {
 public:
  Sink(bool terminal, bool color) : m_terminal(terminal), m_color(color) {}
  virtual ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Writes all of `text` at once, safe from any thread. What a failure does
  // is the sink's own rule.
  virtual void write(std::string_view text) = 0;
  // The width of the terminal in columns, read now; 0 when unknown.
  virtual unsigned columns() const { return 0; }
  // Whether a signal ending the process erases the line the cursor is on,
  // from now on: where a status line is drawn. Only a real terminal can.
  virtual void erase_line_on_signal(bool) {}

  bool terminal() const { return m_terminal; }
  bool color() const { return m_color; }

 private:
  bool m_terminal;
  bool m_color;
};

}  // namespace corvane_ai::terminal
