/*
 * Starts programs for the tests with fork and execve and collects their output and exit status.
 * Both public runners end in one function, which sets up three pipes, forks, feeds standard input,
 * drains the two output pipes until they close and then reaps the child. The other helpers find
 * programs on PATH, put signals back to their defaults in a child, and read /proc to tell whether
 * a process is waiting for a lock. Apart from the conversion to C strings, all of it is built for
 * POSIX systems only.
 */
#include "support/process.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/file.hpp"

extern char** environ;
#endif

namespace corvane_ai::test {

// The result borrows the buffers of strings, so that vector must outlive it and stay unchanged.
// execve takes pointers to non-const but does not write through them, which makes the const_cast
// acceptable.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

#ifndef _WIN32

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

namespace {

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // Everything the child needs is made before the fork: the fake service's
  // threads may hold the allocator's lock at that moment, and a child that
  // allocates would wait for it forever.
  auto env = test_environment(options.env);
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  // Without a read end, a write to the pipe fails with EPIPE or raises SIGPIPE, which is the case
  // stdout_reader_gone asks for. The -1 tells the loops below that there is nothing to close or
  // read.
  if (options.stdout_reader_gone || options.stdout_file) {
    close(out[0]);
    out[0] = -1;
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    if (options.stdout_file) {
      int fd = open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDOUT_FILENO);
    } else {
      dup2(out[1], STDOUT_FILENO);
    }
    if (options.stderr_file) {
      int fd = open(options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDERR_FILENO);
    } else {
      dup2(err[1], STDERR_FILENO);
    }
    // The originals go once they are duplicated. A child that kept in[1] would hold its own
    // standard input open and never see its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    // _exit rather than exit, so that the child does not flush stdio buffers copied from the
    // parent or run its exit handlers.
    _exit(127);
  }
  close(in[0]);
  // The parent must drop its write ends, or the reads below would never reach end of file.
  close(out[1]);
  close(err[1]);
  // Feed standard input fully before reading; inputs in tests are small. A
  // program may end without reading it.
  (void)system::write_all(in[1], options.stdin_text);
  close(in[1]);
  RunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = out[0] >= 0 ? 2 : 1;
  char buffer[65536];
  // Both pipes are drained together, since a child blocked on a full error pipe would never finish
  // its standard output. poll skips entries whose descriptor is negative.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // then returns 0 and retires the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code of 3 stays 3, while death by SIGTERM (15) gives 143.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options) {
  // The binary's path becomes argv[0], which is also the path execve runs.
  std::vector<std::string> argv{CORVANE_AI_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, options);
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  return run(argv, options);
}

std::string find_program(const std::string& name) {
  const char* path_env = std::getenv("PATH");
  std::string path = path_env != nullptr ? path_env : "/usr/bin";
  for (std::size_t start = 0; start <= path.size();) {
    // The last entry has no colon after it, so npos is cut to the length. With "/a:/bin" the ends
    // are 2 and 7, and the next start, 8, stops the loop.
    auto end = std::min(path.find(':', start), path.size());
    auto candidate = std::filesystem::path(path.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "/usr/bin/" + name;
}

void reset_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, signal);
    // Ignored signals and the signal mask survive execve, hence both resets. Actions come first,
    // so a signal pending while blocked meets the default action once unblocked.
    std::signal(signal, SIG_DFL);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool waits_for_lock(int pid) {
  namespace fs = std::filesystem;
  const auto proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (fs::directory_iterator fd(proc + "/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    // Descriptors may close during the scan. A failed read only skips this entry, because the
    // increment sets error anew before the loop tests it.
    auto target = fs::read_symlink(fd->path(), error);
    if (error || !target.string().ends_with(".corvane-lock")) continue;
    // A lock held through this descriptor: "lock:\t1: FLOCK  ADVISORY  WRITE ...".
    std::ifstream info(proc + "/fdinfo/" + fd->path().filename().string());
    std::string line;
    bool locked = false;
    while (std::getline(info, line)) locked = locked || line.starts_with("lock:");
    // Reaching end of file shows that the whole record was read. If it could not be opened, eof is
    // not set and the missing lock line proves nothing.
    if (info.eof() && !locked) return true;
  }
  return false;
}

#endif

}  // namespace corvane_ai::test
