/*
 * Answers what kind of terminal a descriptor is and how wide, with one implementation for Windows
 * and one for Unix. On Windows prepare_console has to run before is_terminal is asked, since it
 * switches on the escape processing that is_terminal then looks for.
 */
#include "util/console.hpp"

#include <initializer_list>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace corvane_ai::util {

#ifdef _WIN32

namespace {

HANDLE console_handle(int fd) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, so files, pipes and NUL give null here and count as
  // no terminal.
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
  // The window's edges are both inclusive: Left 0 and Right 119 make 120 columns.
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

}  // namespace corvane_ai::util
