#pragma once

#include <mutex>
#include <string_view>

#include "system/environment.hpp"
#include "system/signal_cleanup.hpp"
#include "terminal/sink.hpp"

namespace corvane_ai::terminal {

// Whether `fd` is a terminal that understands escape sequences: any terminal
// on Unix; on Windows a console with virtual-terminal processing on (never
// the NUL device, which the C runtime also calls a terminal).
bool is_terminal(int fd);

// The width in columns of the terminal at `fd`, 0 when unknown.
unsigned terminal_columns(int fd);

// Windows: standard streams in binary mode (no CRLF translation), console
// output in UTF-8 whatever the console's code page, and virtual-terminal
// processing switched on where the console has it. Elsewhere nothing.
void prepare_console();

// Standard output or standard error of the process, with the terminal facts
// and the colour rule read when it is made. On standard output a reader that
// has gone away ends the writing quietly and any other failure ends the
// process with status 1; on standard error failures are ignored, as there
// is nowhere left to report them.
class StandardStream final : public Sink {
 public:
  enum class Fd { Output = 1, Error = 2 };
  StandardStream(Fd fd, const system::Environment& env);

  void write(std::string_view text) override;
  unsigned columns() const override { return terminal_columns(static_cast<int>(m_fd)); }
  void erase_line_on_signal(bool on) override { system::set_signal_note(on ? &m_erase : nullptr); }

 private:
  Fd m_fd;
  system::SignalNote m_erase;
  std::mutex m_mutex;
};

}  // namespace corvane_ai::terminal
