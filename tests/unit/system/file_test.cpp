#include "system/file.hpp"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace corvane_ai::system {
namespace {

using test::error_of;

// Sizes around the reader's first buffer: a regular file's size plus one,
// or 64 KiB for anything else.
const std::size_t k_sizes[] = {0, 1, 65535, 65536, 65537, 300000};

std::string sample(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 % 251);
  return text;
}

TEST(ReadFile, ReadsEveryByteWhateverTheSize) {
  test::TempDir dir;
  for (auto size : k_sizes) {
    auto text = sample(size);
    EXPECT_EQ(read_file(dir.write("f" + std::to_string(size), text)), text) << size;
  }
}

TEST(ReadFile, FailsWithTheSystemsReasonAlone) {
  test::TempDir dir;
  EXPECT_EQ(error_of([&] { read_file(dir / "missing"); }), "No such file or directory");
  // Windows refuses to open a folder as if access were denied.
  EXPECT_EQ(error_of([&] { read_file(dir.path()); }), "Is a directory");
  errno = 0;
  EXPECT_EQ(open_for_reading(dir.path()), -1);
  EXPECT_EQ(errno, EISDIR);
}

#ifndef _WIN32

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(std::exchange(read_end, -1));
  }
  void close_write() {
    if (write_end >= 0) close(std::exchange(write_end, -1));
  }
  int read_end;
  int write_end;
};

TEST(ReadAll, ReadsAStreamToItsEnd) {
  for (auto size : k_sizes) {
    Pipe pipe;
    auto text = sample(size);
    std::thread writer([&] {
      EXPECT_EQ(write_all(pipe.write_end, text), 0);
      pipe.close_write();
    });
    EXPECT_EQ(read_all(pipe.read_end), text) << size;
    writer.join();
  }
}

// A file is mapped from where its descriptor stands; the content outlives a
// move and the descriptor's closing.
TEST(FileContent, HoldsTheRestOfAFileWhateverTheSizeAndOffset) {
  test::TempDir dir;
  for (auto size : k_sizes) {
    auto text = sample(size);
    auto path = dir.write("f" + std::to_string(size), text);
    for (std::size_t skip : {std::size_t{0}, std::size_t{1}, size / 2, size}) {
      if (skip > size) continue;
      int fd = open_for_reading(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::lseek(fd, static_cast<off_t>(skip), SEEK_SET), static_cast<off_t>(skip));
      FileContent read(fd);
      ::close(fd);
      FileContent moved(std::move(read));
      EXPECT_EQ(moved.text(), std::string_view(text).substr(skip)) << size << " from " << skip;
      // Pages given back are read again from the file.
      moved.release_before(size / 2);
      moved.release_before(size + 4096);
      EXPECT_EQ(moved.text(), std::string_view(text).substr(skip)) << size << " from " << skip;
    }
  }
}

TEST(FileContent, ReadsAStreamThatCannotBeMapped) {
  Pipe pipe;
  auto text = sample(300000);
  std::thread writer([&] {
    EXPECT_EQ(write_all(pipe.write_end, text), 0);
    pipe.close_write();
  });
  FileContent content(pipe.read_end);
  writer.join();
  EXPECT_EQ(content.text(), text);
}

// A signal whose handler is installed without SA_RESTART, as a library or a
// test harness may do, interrupts a blocked read or write with EINTR.
class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = [](int) { g_caught = g_caught + 1; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &m_old);
    g_caught = 0;
  }
  void TearDown() override { sigaction(SIGUSR1, &m_old, nullptr); }

  // Signals `thread` a few times over a while, so that it is blocked by then.
  static void interrupt(std::thread& thread) {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(thread.native_handle(), SIGUSR1);
    }
  }

  static inline volatile std::sig_atomic_t g_caught = 0;
  struct sigaction m_old {};
};

TEST_F(Interrupted, ReadResumes) {
  Pipe pipe;
  std::string got;
  std::string error;
  std::thread reader([&] { error = error_of([&] { got = read_all(pipe.read_end); }); });
  interrupt(reader);
  EXPECT_EQ(write_all(pipe.write_end, "after the signal"), 0);
  pipe.close_write();
  reader.join();
  EXPECT_GT(g_caught, 0);
  EXPECT_EQ(error, "<no error>");
  EXPECT_EQ(got, "after the signal");
}

TEST_F(Interrupted, WriteResumes) {
  Pipe pipe;
  // A full pipe blocks the next write until the reader drains it.
  fcntl(pipe.write_end, F_SETFL, O_NONBLOCK);
  std::size_t filled = 0;
  while (::write(pipe.write_end, "x", 1) == 1) ++filled;
  fcntl(pipe.write_end, F_SETFL, 0);
  int result = -1;
  std::thread writer([&] {
    result = write_all(pipe.write_end, "tail");
    pipe.close_write();
  });
  interrupt(writer);
  auto got = read_all(pipe.read_end);
  writer.join();
  EXPECT_GT(g_caught, 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got, std::string(filled, 'x') + "tail");
}

TEST(WriteAll, ReportsAGoneReaderAsEpipeWithoutThrowing) {
  auto old = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read();
  EXPECT_EQ(write_all(pipe.write_end, "nobody reads this"), EPIPE);
  EXPECT_EQ(write_all(-1, "x"), EBADF);
  EXPECT_EQ(write_all(pipe.write_end, ""), 0);
  std::signal(SIGPIPE, old);
}

#endif

}  // namespace
}  // namespace corvane_ai::system
