#include "system/atomic_file.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::system {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_file;
using test::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// The names in a directory, to show that no temporary file was left behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// The cases that write new content, run both ways: through an unnamed file
// and through the named temporary file of file systems without unnamed files.
class Staging : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { use_unnamed_temporary_files(GetParam()); }
  void TearDown() override { use_unnamed_temporary_files(true); }
};

INSTANTIATE_TEST_SUITE_P(Ways, Staging, testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(Staging, NewFileTakesTheUmaskMode) {
  TempDir dir;
  auto old_mask = ::umask(022);
  write_output_file(dir / "out.txt", "generated\n");
  ::umask(old_mask);
  EXPECT_EQ(read_file(dir / "out.txt"), "generated\n");
  EXPECT_EQ(mode_of(dir / "out.txt") & 07777, 0644u);
  EXPECT_EQ(names_in(dir.path()), Names{"out.txt"});
}

TEST_P(Staging, ExistingFileKeepsItsModeAndALinkStaysALink) {
  TempDir dir;
  auto target = dir.write("real.ts", "old content that is longer than the new one\n");
  ::chmod(target.c_str(), 0751);
  fs::create_symlink("real.ts", dir / "link.ts");

  write_output_file(dir / "link.ts", "new\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.ts"));
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(mode_of(target) & 07777, 0751u);
  EXPECT_EQ(names_in(dir.path()), (Names{"link.ts", "real.ts"}));

  // Replaced, not rewritten: a reader holding the old file still sees it whole.
  std::ifstream held(target);
  write_output_file(target, "newer\n");
  std::string seen((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "new\n");
  EXPECT_EQ(read_file(target), "newer\n");

  // A link to a file yet to be made makes that file.
  fs::create_symlink("later.ts", dir / "ahead.ts");
  write_output_file(dir / "ahead.ts", "made\n");
  EXPECT_TRUE(fs::is_symlink(dir / "ahead.ts"));
  EXPECT_EQ(read_file(dir / "later.ts"), "made\n");
}

TEST(WriteOutputFile, DevicesAreWrittenInPlace) {
  write_output_file("/dev/null", "discarded");
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

TEST(WriteOutputFile, FifoIsWrittenInPlace) {
  TempDir dir;
  auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  write_output_file(fifo, "through the pipe\n");
  reader.join();
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(names_in(dir.path()), Names{"pipe"});
}

// A directory that makes no new files still lets an existing file be written.
// Permissions do not stop root, so a read-only directory is tried only for
// other users; /proc refuses new files to everyone and holds files anyone may
// write for their own process.
TEST(WriteOutputFile, DirectoryRefusingNewFilesIsWrittenInPlace) {
  auto name = read_file("/proc/self/comm");
  write_output_file("/proc/self/comm", "corvane-test");
  EXPECT_EQ(read_file("/proc/self/comm"), "corvane-test\n");
  write_output_file("/proc/self/comm", name.substr(0, name.size() - 1));

  if (::geteuid() == 0) return;
  TempDir dir;
  auto file = dir.write("sub/out.txt", "old\n");
  ::chmod((dir / "sub").c_str(), 0555);
  write_output_file(file, "new\n");
  EXPECT_EQ(read_file(file), "new\n");
  EXPECT_EQ(names_in(dir / "sub"), Names{"out.txt"});
  EXPECT_NE(error_of([&] { write_output_file(dir / "sub" / "new.txt", "x"); }), "<no error>");
  ::chmod((dir / "sub").c_str(), 0755);
}

// A write that fails part way leaves the old file whole and nothing beside it.
TEST_P(Staging, FailedWriteLeavesTheFileAndNoTemporary) {
  TempDir dir;
  auto file = dir.write("out.txt", "old\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto error = error_of([&] { write_output_file(file, std::string(4096, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(read_file(file), "old\n");
  EXPECT_EQ(names_in(dir.path()), Names{"out.txt"});

  EXPECT_NE(error_of([&] { write_output_file(dir / "missing" / "out.txt", "x"); }), "<no error>");
  EXPECT_EQ(names_in(dir.path()), Names{"out.txt"});
}

// A killed run leaves its lock file, and with it perhaps its temporary file,
// behind; the next write takes them over (whatever they hold and whatever
// their mode) and leaves nothing beside the file.
TEST_P(Staging, TakesOverAKilledRunsFiles) {
  TempDir dir;
  auto stray = dir.write(".out.txt.corvane-tmp", "half a copy");
  ::chmod(stray.c_str(), 0644);
  dir.write(".out.txt.corvane-lock", "");
  auto old_mask = ::umask(022);
  write_output_file(dir / "out.txt", "generated\n");
  ::umask(old_mask);
  EXPECT_EQ(read_file(dir / "out.txt"), "generated\n");
  EXPECT_EQ(mode_of(dir / "out.txt") & 07777, 0644u);
  EXPECT_EQ(names_in(dir.path()), Names{"out.txt"});

  // A new private file is its owner's alone, even over a stray readable by all.
  dir.write(".config.toml.corvane-tmp", "token = \"old\"");
  ::chmod((dir / ".config.toml.corvane-tmp").c_str(), 0666);
  replace_file(dir / "config.toml", "token = \"new\"\n");
  EXPECT_EQ(mode_of(dir / "config.toml") & 07777, 0600u);
  EXPECT_EQ(names_in(dir.path()), (Names{"config.toml", "out.txt"}));

  // Neither a link nor a FIFO under either name is written through.
  for (const auto* name : {".config.toml.corvane-tmp", ".config.toml.corvane-lock"}) {
    fs::create_symlink("out.txt", dir / name);
    replace_file(dir / "config.toml", "a\n");
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    replace_file(dir / "config.toml", "b\n");
    EXPECT_EQ(read_file(dir / "config.toml"), "b\n");
    EXPECT_EQ(read_file(dir / "out.txt"), "generated\n");
    EXPECT_EQ(names_in(dir.path()), (Names{"config.toml", "out.txt"}));
  }
}

TEST(FileReplacement, AReplacementNotCommittedChangesNothing) {
  TempDir dir;
  auto file = dir.write("config.toml", "old\n");
  {
    FileReplacement replacement(file);
    EXPECT_EQ(names_in(dir.path()), (Names{".config.toml.corvane-lock", "config.toml"}));
  }
  EXPECT_EQ(read_file(file), "old\n");
  EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});

  FileReplacement replacement(file);
  replacement.commit("new\n");
  EXPECT_EQ(read_file(file), "new\n");
  EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});
}

// Writers of one file take turns: the second waits until the first has
// committed, then reads what the first wrote.
TEST(FileReplacement, WritersTakeTurns) {
  TempDir dir;
  auto file = dir.write("config.toml", "a = 1\n");
  std::atomic<bool> second_has_turn{false};
  std::string seen_by_second;
  std::thread second;
  {
    FileReplacement first(file);
    second = std::thread([&] {
      FileReplacement replacement(file);
      second_has_turn = true;
      seen_by_second = read_file(file);
      replacement.commit(seen_by_second + "c = 3\n");
    });
    while (!second_has_turn && !test::waits_for_lock(::getpid())) std::this_thread::yield();
    EXPECT_FALSE(second_has_turn);
    first.commit("a = 1\nb = 2\n");
  }
  second.join();
  EXPECT_EQ(seen_by_second, "a = 1\nb = 2\n");
  EXPECT_EQ(read_file(file), "a = 1\nb = 2\nc = 3\n");
  EXPECT_EQ(names_in(dir.path()), Names{"config.toml"});
}

// The turn of a file taken by another process, held until this goes.
class TurnHeldElsewhere {
 public:
  explicit TurnHeldElsewhere(const fs::path& file) {
    int taken[2], done[2];
    if (pipe2(taken, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    m_pid = fork();
    if (m_pid == 0) {
      // Its own copy of the writing end would keep the pipe from ever ending.
      ::close(done[1]);
      char byte = 0;
      {
        FileReplacement replacement(file);
        (void)!::write(taken[1], "t", 1);
        (void)!::read(done[0], &byte, 1);
      }
      _exit(0);
    }
    ::close(taken[1]);
    ::close(done[0]);
    char byte = 0;
    EXPECT_EQ(::read(taken[0], &byte, 1), 1);
    ::close(taken[0]);
    m_done = done[1];
  }
  ~TurnHeldElsewhere() {
    ::close(m_done);
    waitpid(m_pid, nullptr, 0);
  }
  TurnHeldElsewhere(const TurnHeldElsewhere&) = delete;
  TurnHeldElsewhere& operator=(const TurnHeldElsewhere&) = delete;

 private:
  pid_t m_pid = -1;
  int m_done = -1;
};

// Another process's turn is waited for up to the limit, on a clock that the
// wait's own sleeps move: said once after a second, then given up with the
// lock file named and the file left alone; a turn that ends meanwhile is the
// waiter's.
TEST(FileReplacement, AnotherWritersTurnIsWaitedForUpToTheLimit) {
  using namespace std::chrono_literals;
  TempDir dir;
  auto file = dir.write("out.ts", "old\n");
  const auto lock = (dir / ".out.ts.corvane-lock").string();
  struct Case {
    std::chrono::milliseconds limit;
    std::optional<std::chrono::milliseconds> released_after;
    std::vector<std::string> said;
    std::string error;
  };
  const std::string waiting = "Waiting for the lock file " + lock + ", which another writer holds";
  const std::vector<Case> cases = {
      {30s,
       std::nullopt,
       {waiting + " (up to 30 s)"},
       "Gave up after 30 s waiting for the lock file " + lock + ", which another writer holds"},
      {800ms,
       std::nullopt,
       {},
       "Gave up after 0.8 s waiting for the lock file " + lock + ", which another writer holds"},
      {30s, 2500ms, {waiting + " (up to 30 s)"}, "<no error>"},
  };
  for (const auto& c : cases) {
    std::optional<TurnHeldElsewhere> held(std::in_place, file);
    const std::chrono::steady_clock::time_point start{};
    auto now = start;
    std::vector<std::string> said;
    LockWait wait{.limit = c.limit,
                  .notice = [&](const std::string& message) { said.push_back(message); },
                  .now = [&] { return now; },
                  .sleep =
                      [&](std::chrono::nanoseconds step) {
                        now += step;
                        if (c.released_after && now - start >= *c.released_after) held.reset();
                      }};
    EXPECT_EQ(error_of([&] { write_output_file(file, "new\n", wait); }), c.error);
    EXPECT_EQ(said, c.said);
    EXPECT_GE(now - start, c.released_after.value_or(c.limit));
    EXPECT_EQ(read_file(file), c.released_after ? "new\n" : "old\n");
    held.reset();
    write_output_file(file, "old\n");
  }
  EXPECT_EQ(names_in(dir.path()), Names{"out.ts"});
}

// Another user's lock file is never waited for, held or not, however the file
// is written: that user's runs could hold it for ever.
TEST(FileReplacement, ALockFileOfAnotherUserIsRefusedAtOnce) {
  TempDir dir;
  auto file = dir.write("out.ts", "old\n");
  auto lock = dir.write(".out.ts.corvane-lock", "");
  if (::chown(lock.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "files cannot be given away here";
  LockWait wait{.sleep = [](std::chrono::nanoseconds) { ADD_FAILURE() << "waited"; }};
  const std::vector<std::function<void()>> writes = {
      [&] { write_output_file(file, "new\n", wait); },
      [&] { replace_file(file, "new\n", wait); },
      [&] { FileReplacement(file, wait).commit("new\n"); },
  };
  for (const auto& write : writes) {
    EXPECT_EQ(error_of(write), "The lock file " + lock.string() +
                                   " belongs to another user, so it is not waited for");
  }
  EXPECT_EQ(read_file(file), "old\n");
  EXPECT_EQ(names_in(dir.path()), (Names{".out.ts.corvane-lock", "out.ts"}));
}

}  // namespace
}  // namespace corvane_ai::system
