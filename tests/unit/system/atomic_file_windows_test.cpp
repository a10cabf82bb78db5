// The Windows side of atomic_file_test.cpp: the POSIX cases (modes, the
// umask, FIFOs, devices, file-size limits) have no counterpart there.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include "support/errors.hpp"
#include "support/temp_dir.hpp"
#include "system/atomic_file.hpp"
#include "system/paths.hpp"

namespace corvane_ai::system {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_file;
using test::TempDir;
using Names = std::vector<std::wstring>;

Names names_in(const fs::path& dir) {
  Names names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, WritesNewAndExistingFilesThroughOneMove) {
  TempDir dir;
  auto fresh = dir / "new.toml";
  replace_file(fresh, "a = 1\n");
  EXPECT_EQ(read_file(fresh), "a = 1\n");

  auto existing = dir.write("old.toml", std::string(100000, 'x'));
  replace_file(existing, "b = 2\r\n");
  EXPECT_EQ(read_file(existing), "b = 2\r\n");
  EXPECT_EQ(names_in(dir.path()), (Names{L"new.toml", L"old.toml"}));
}

// Another program holding the file open without sharing it: the old content
// stays whole and the temporary file goes.
TEST(ReplaceFile, ALockedTargetKeepsItsContentAndLeavesNoTemporary) {
  TempDir dir;
  auto file = dir.write("out.ts", "old\n");
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto error = error_of([&] { write_output_file(file, "new\n"); });
  CloseHandle(held);
  EXPECT_NE(error, "<no error>");
  EXPECT_EQ(read_file(file), "old\n");
  EXPECT_EQ(names_in(dir.path()), Names{L"out.ts"});

  EXPECT_NE(error_of([&] { replace_file(dir / "missing" / "out.ts", "x"); }), "<no error>");
  EXPECT_EQ(names_in(dir.path()), Names{L"out.ts"});
}

TEST(ReplaceFile, NonAsciiNames) {
  TempDir dir;
  auto file = dir.path() / fs::path(u8"café ☕.toml");
  replace_file(file, "x = 1\n");
  EXPECT_EQ(read_file(file), "x = 1\n");
  EXPECT_EQ(names_in(dir.path()), Names{L"café ☕.toml"});
}

// Writers of one file take turns: the second waits until the first has
// committed, then reads what the first wrote.
TEST(FileReplacement, WritersTakeTurnsAndLeaveNothingBehind) {
  TempDir dir;
  auto file = dir.write("config.toml", "a = 1\n");
  // A killed run's leftover is reused, whatever it holds.
  dir.write(".config.toml.corvane-tmp", "half written");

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
    // Not a timing assertion: the second writer must still be waiting,
    // however long it was given.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_has_turn);
    first.commit("a = 1\nb = 2\n");
  }
  second.join();
  EXPECT_EQ(seen_by_second, "a = 1\nb = 2\n");
  EXPECT_EQ(read_file(file), "a = 1\nb = 2\nc = 3\n");
  EXPECT_EQ(names_in(dir.path()), Names{L"config.toml"});

  // A turn given up without committing changes nothing.
  { FileReplacement abandoned(file); }
  EXPECT_EQ(read_file(file), "a = 1\nb = 2\nc = 3\n");
  EXPECT_EQ(names_in(dir.path()), Names{L"config.toml"});
}

// A writer replacing the file holds it with deletion access for a moment;
// the C runtime's open, which does not share deletion, is refused then.
TEST(OpenFile, SharesDeletionWithAWriterReplacingTheFile) {
  TempDir dir;
  auto file = dir.write("config.toml", "a = 1\n");
  HANDLE mover =
      CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(mover, INVALID_HANDLE_VALUE);
  for (int flags : {O_RDONLY | O_CLOEXEC, O_WRONLY | O_CLOEXEC}) {
    int fd = open_file(file, flags);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) _close(fd);
  }
  CloseHandle(mover);

  EXPECT_EQ(open_file(dir / "missing.toml", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace corvane_ai::system
