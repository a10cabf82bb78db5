// Replacements run by tests/helpers/replacement_driver.cpp and ended by a
// signal at a moment the test knows: the folder holds the old file alone, and
// the run ends as the signal would have ended it without a handler.
#include "system/signal_cleanup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"

namespace corvane_ai::system {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using Names = std::vector<std::string>;

Names names_in(const fs::path& dir) {
  Names names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A run of the replacement driver, told through pipes when to go on.
class Driver {
 public:
  // `hangup_ignored`: started ignoring SIGHUP, as under nohup.
  Driver(const fs::path& file, const std::string& text, bool named, bool hangup_ignored = false) {
    std::vector<std::string> args{REPLACEMENT_DRIVER, file.string(), text};
    if (named) args.emplace_back("named");
    auto argv = test::c_strings(args);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      test::reset_signals();
      if (hangup_ignored) std::signal(SIGHUP, SIG_IGN);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Driver() {
    if (m_pid > 0) end_with(SIGKILL);
    close(m_in);
    close(m_out);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Reads up to the line `moment`; false if the run ended first.
  bool reaches(const std::string& moment) {
    std::string line;
    char c = 0;
    while (read(m_out, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else if (line == moment) {
        return true;
      } else {
        line.clear();
      }
    }
    return false;
  }
  void go_on() { (void)write_all(m_in, "\n"); }
  void send(int signal) { ::kill(m_pid, signal); }
  // The run's exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(std::exchange(m_pid, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int end_with(int signal) {
    send(signal);
    return wait();
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
};

// At either moment, by any of the signals, whichever way the new content is
// written: the lock file and the temporary file go, the old file stays whole.
TEST(SignalCleanup, ASignalDuringAReplacementLeavesTheOldFileAlone) {
  TempDir dir;
  auto file = dir.write("config.toml", "old = 1\n");
  for (bool named : {false, true}) {
    for (std::string moment : {"turn", "staged"}) {
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE((named ? "named, " : "unnamed, ") + moment + ", signal " +
                     std::to_string(signal));
        Driver driver(file, "new = 2\n", named);
        ASSERT_TRUE(driver.reaches("turn"));
        if (moment == "staged") {
          driver.go_on();
          ASSERT_TRUE(driver.reaches("staged"));
        }
        // The new content, whole, has a name only when written to the named file.
        Names during{".config.toml.corvane-lock", "config.toml"};
        if (moment == "staged" && named) {
          during.insert(during.begin() + 1, ".config.toml.corvane-tmp");
        }
        EXPECT_EQ(names_in(dir.path()), during);

        EXPECT_EQ(driver.end_with(signal), 128 + signal);
        EXPECT_EQ(read_file(file), "old = 1\n");
        EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});
      }
    }
  }
}

// Started ignoring SIGHUP (nohup), a run stays deaf to it and gets through.
TEST(SignalCleanup, ASignalIgnoredFromTheStartStaysIgnored) {
  TempDir dir;
  auto file = dir.write("config.toml", "old = 1\n");
  Driver driver(file, "new = 2\n", false, true);
  ASSERT_TRUE(driver.reaches("turn"));
  driver.send(SIGHUP);
  driver.go_on();
  ASSERT_TRUE(driver.reaches("staged"));
  driver.go_on();
  EXPECT_EQ(driver.wait(), 0);
  EXPECT_EQ(read_file(file), "new = 2\n");
  EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});
}

// A writer waiting for the turn of a run that a signal ends takes it then:
// the removed lock file is no obstacle.
TEST(SignalCleanup, AWriterWaitingForASignalledRunTakesItsTurn) {
  TempDir dir;
  auto file = dir.write("config.toml", "old = 1\n");
  Driver driver(file, "never = 0\n", false);
  ASSERT_TRUE(driver.reaches("turn"));
  std::atomic<bool> written{false};
  std::thread waiter([&] {
    replace_file(file, "waiter = 3\n");
    written = true;
  });
  while (!written && !test::waits_for_lock(::getpid())) std::this_thread::yield();
  EXPECT_FALSE(written);
  EXPECT_EQ(driver.end_with(SIGTERM), 128 + SIGTERM);
  waiter.join();
  EXPECT_EQ(read_file(file), "waiter = 3\n");
  EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});
}

// A signal that arrives while a stretch runs on another thread ends the
// process only once the stretch has ended.
TEST(SignalCleanup, AnUninterruptedStretchEndsBeforeTheSignalEndsTheRun) {
  TempDir dir;
  auto done = dir.path() / "done";
  pid_t pid = fork();
  if (pid == 0) {
    test::reset_signals();
    install_signal_cleanup();
    std::thread stretch([&] {
      Uninterrupted whole;
      kill(getpid(), SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int fd = ::open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      write_all(fd, "done");
      ::close(fd);
    });
    stretch.join();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_file(done), "done");
}

}  // namespace
}  // namespace corvane_ai::system
