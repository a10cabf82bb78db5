#include "terminal/console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <system_error>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on
#else
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include "system/file.hpp"
#include "terminal/terminal_style.hpp"

namespace corvane_ai::terminal {

#ifdef _WIN32

namespace {

HANDLE console_handle(int fd) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool is_terminal(int fd) {
  auto handle = console_handle(fd);
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

unsigned terminal_columns(int fd) {
  auto handle = console_handle(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == nullptr || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void prepare_console() {
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  // Consoles older than Windows 10 refuse the flag: they get no colour.
  for (int fd : {1, 2}) {
    auto handle = console_handle(fd);
    DWORD mode = 0;
    if (handle != nullptr && GetConsoleMode(handle, &mode)) {
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

#else

bool is_terminal(int fd) { return isatty(fd) == 1; }

unsigned terminal_columns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void prepare_console() {}

#endif

namespace {

// `error` is an errno value on POSIX and a Windows error code on Windows,
// as the system category of each expects.
[[noreturn]] void fail_printing(int error) {
  auto message = "failed printing to stdout: " + std::system_category().message(error) + "\n";
  auto ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  std::_Exit(1);
}

// Writes all of `text` to `fd`. Returns 0, or the error that stopped it; a
// reader that has gone away, as a quit pager does, is ERROR_NO_DATA or
// ERROR_BROKEN_PIPE on Windows and EPIPE elsewhere.
#ifdef _WIN32
int write_fully(int fd, std::string_view text) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  while (!text.empty()) {
    DWORD written = 0;
    auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    text.remove_prefix(written);
  }
  return 0;
}

bool reader_gone(int error) { return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE; }
#else
int write_fully(int fd, std::string_view text) { return system::write_all(fd, text); }

bool reader_gone(int error) { return error == EPIPE; }
#endif

}  // namespace

StandardStream::StandardStream(Fd fd, const system::Environment& env)
    : Sink(is_terminal(static_cast<int>(fd)),
           color_enabled(env, is_terminal(static_cast<int>(fd)))),
      m_fd(fd),
      m_erase{static_cast<int>(fd), k_clear_line} {}

void StandardStream::write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(m_mutex);
  int error = write_fully(static_cast<int>(m_fd), text);
  if (error != 0 && m_fd == Fd::Output && !reader_gone(error)) fail_printing(error);
}

}  // namespace corvane_ai::terminal
