#include "printer/printer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <io.h>
// clang-format on
#endif
#include <unistd.h>

#include "printer/color.hpp"
#include "util/terminal_style.hpp"

namespace corvane_ai::printer {

namespace {

bool in_range(char c, unsigned char low, unsigned char high) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// Index just past the escape sequence that starts at `start` (an ESC byte).
std::size_t escape_end(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i >= text.size()) return i;
  char kind = text[i++];
  if (kind == '[') {
    // Parameters and intermediates, then one final byte.
    while (i < text.size() && in_range(text[i], 0x20, 0x3f)) ++i;
    if (i < text.size() && in_range(text[i], 0x40, 0x7e)) ++i;
    return i;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A control string, ended by BEL or by the string terminator ESC '\'.
    while (i < text.size()) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == util::terminal::k_escape && i + 1 < text.size() && text[i + 1] == '\\')
        return i + 2;
      ++i;
    }
    return i;
  }
  // Intermediates then a final byte (character set selection and the like).
  --i;
  while (i < text.size() && in_range(text[i], 0x20, 0x2f)) ++i;
  if (i < text.size() && in_range(text[i], 0x30, 0x7e)) ++i;
  return i;
}

std::mutex g_stdout_mutex;

// `error` is an errno value on POSIX and a Windows error code on Windows,
// as the system category of each expects.
[[noreturn]] void fail_printing(int error) {
  auto message = "failed printing to stdout: " + std::system_category().message(error) + "\n";
  auto ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  std::_Exit(1);
}

// Writes all of `text` to standard output; a reader that has gone away, as
// a quit pager does, ends the writing quietly.
#ifdef _WIN32
void write_fully(std::string_view text) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(STDOUT_FILENO));
  while (!text.empty()) {
    DWORD written = 0;
    auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) {
      auto error = GetLastError();
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) return;
      fail_printing(static_cast<int>(error));
    }
    text.remove_prefix(written);
  }
}
#else
void write_fully(std::string_view text) {
  while (!text.empty()) {
    auto n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      return;
    } else if (errno != EINTR) {
      fail_printing(errno);
    }
  }
}
#endif

}  // namespace

std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto escape = text.find(util::terminal::k_escape, i);
    if (escape == std::string_view::npos) escape = text.size();
    out.append(text.substr(i, escape - i));
    if (escape == text.size()) break;
    i = escape_end(text, escape);
  }
  return out;
}

void write_stdout(std::string_view text) {
  std::string stripped;
  if (!color_enabled(STDOUT_FILENO)) {
    stripped = strip_escapes(text);
    text = stripped;
  }
  std::lock_guard lock(g_stdout_mutex);
  // Anything written through stdio so far goes first.
  std::fflush(stdout);
  write_fully(text);
}

Printer::Printer(const std::optional<types::GlobalSettings>& settings)
    : m_quiet(settings && settings->output_level == types::OutputLevel::Quiet) {}

}  // namespace corvane_ai::printer
