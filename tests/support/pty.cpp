/*
 * Runs a program on a pseudo-terminal so that tests can type to it and watch what it shows. The
 * constructor forks the child onto the terminal, and the parent keeps the master end, through
 * which input is sent and output gathered into one growing string. Waiting reads to the end, reaps
 * the child and forgets its pid, so it comes last.
 */
#include "support/pty.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "system/file.hpp"

namespace corvane_ai::test {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options) {
  // Built before the fork, so that the child need not allocate memory between forkpty and execve.
  auto env = test_environment(options.env);
  auto args = c_strings(argv);
  auto envp = c_strings(env);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = options.columns;
  m_pid = forkpty(&m_master, nullptr, nullptr, &size);
  if (m_pid < 0) throw std::runtime_error("forkpty failed");
  if (m_pid == 0) {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) == 0) {
      // With echo on, the terminal would send typed text back and mix it into the recorded output.
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
    if (options.stderr_file) {
      int fd = open(options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_master >= 0) close(m_master);
}

void PtyProcess::send(std::string_view text) {
  if (system::write_all(m_master, text) != 0)
    throw std::runtime_error("writing to the terminal failed");
}

// True means that reading may go on, not that data came: a timeout and an interrupted call return
// it too.
bool PtyProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd fd{m_master, POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  auto n = read(m_master, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  // The terminal reports EIO once the program and its children have closed it.
  if (n <= 0) return false;
  m_output.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool PtyProcess::read_until(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The predicate sees all output since the start, so text from an earlier step can satisfy it
  // before anything new is read.
  while (!done(m_output)) {
    // Worked out anew each round, so a steady trickle of output cannot stretch the total wait past
    // the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(left)) return done(m_output);
  }
  return true;
}

int PtyProcess::wait() {
  // This predicate never holds, so reading stops only when the terminal closes or the default 30
  // seconds run out.
  read_until([](const std::string&) { return false; });
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) == 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  // The child is reaped and its pid may be reused, so the destructor must not signal it.
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace corvane_ai::test
