#include "inputs/inputs.hpp"

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "error.hpp"
#include "support/cwd.hpp"
#include "support/errors.hpp"
#include "support/memory_sink.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::inputs {
namespace {

using test::TempDir;

// Runs a test inside a directory and goes back afterwards.
using test::error_of;

TEST(TextOrFile, AtReadsFileOtherwiseTextItself) {
  TempDir dir;
  dir.write("notes.txt", "line one\nline two\n");
  test::ScopedCwd in(dir.path());
  EXPECT_EQ(text_or_file("@notes.txt"), "line one\nline two\n");
  EXPECT_EQ(text_or_file(std::string("@").append((dir / "notes.txt").string())),
            "line one\nline two\n");
  EXPECT_EQ(text_or_file("notes.txt"), "notes.txt");
  EXPECT_EQ(text_or_file(""), "");
  EXPECT_EQ(error_of([] { text_or_file("@missing.txt"); }), "No such file or directory");
  // A lone @ leaves no file name, and the error is the one for a directory rather than for a
  // missing file.
  EXPECT_EQ(error_of([] { text_or_file("@"); }), "Is a directory");
  // Bad bytes in the argument itself and in a file it names give different messages. The single
  // byte written below is a letter in Latin-1, but in UTF-8 it begins a sequence that never
  // finishes.
  EXPECT_EQ(error_of([] { text_or_file("bad \xff"); }), "invalid UTF-8 was detected");
  dir.write("latin1.txt", "caf\xe9");
  EXPECT_EQ(error_of([] { text_or_file("@latin1.txt"); }), "stream did not contain valid UTF-8");
}

TEST(PathWithAtPrefix, NamesTheSameFileEitherWay) {
  TempDir dir;
  test::ScopedCwd in(dir.path());
  // Read back from the system after entering, since the spelling may differ from the path of the
  // temporary directory, for example when that goes through a link.
  auto cwd = std::filesystem::current_path();
  EXPECT_EQ(path_with_at_prefix("tests/api.spec.ts"), "tests/api.spec.ts");
  // With the prefix, a relative path is joined to the working directory and an absolute one stays
  // as it is. Without it, the path comes back untouched.
  EXPECT_EQ(path_with_at_prefix("@tests/api.spec.ts"), cwd / "tests/api.spec.ts");
  auto absolute = (dir / "abs/x.ts").string();
  EXPECT_EQ(path_with_at_prefix("@" + absolute), absolute);
  EXPECT_EQ(path_with_at_prefix(""), "");
}

TEST(FileInputFromPath, CanonicalNameRelativeToWorkingDirectory) {
  TempDir dir;
  dir.write("real/api.test.ts", "test body");
  test::ScopedCwd in(dir.path());

  // The name is the system's own form of the path.
  auto name = std::filesystem::path("real/api.test.ts").make_preferred().string();
  auto input = file_input_from_path("real/./api.test.ts");
  EXPECT_EQ(input, (types::FileInput{name, "test body", "typescript"}));
  EXPECT_EQ(file_input_from_path("real/../real/api.test.ts").filename, name);

  // Outside the working directory the canonical path itself is the name.
  std::filesystem::create_directory(dir / "elsewhere");
  test::ScopedCwd other(dir / "elsewhere");
  // The expected value is made canonical too, because the temporary directory may itself be
  // reached through a link.
  EXPECT_EQ(file_input_from_path("../real/api.test.ts").filename,
            std::filesystem::canonical(dir / "real/api.test.ts").string());
  EXPECT_EQ(error_of([] { file_input_from_path("missing.ts"); }), "No such file or directory");
}

TEST(FileInputFromPath, NamesTheFileALinkLeadsTo) {
  if (test::k_windows) GTEST_SKIP() << "Wine cannot make symbolic links";
  TempDir dir;
  dir.write("real/api.test.ts", "test body");
  std::filesystem::create_symlink(dir / "real/api.test.ts", dir / "link.ts");
  std::filesystem::create_symlink(dir / "real", dir / "linked-dir");
  test::ScopedCwd in(dir.path());
  EXPECT_EQ(file_input_from_path("link.ts"),
            (types::FileInput{"real/api.test.ts", "test body", "typescript"}));
  // The linked directory leads to real, whose parent is the working directory, so the rest of the
  // path finds the same file again.
  EXPECT_EQ(file_input_from_path("linked-dir/../real/./api.test.ts").filename, "real/api.test.ts");
}

// review --test files and the configuration's named files: what is sent
// whole in one request is a regular file of bounded size, and a FIFO is
// refused rather than waited on.
TEST(ReadInputFile, OnlyRegularFilesUpToTheCap) {
  TempDir dir;
  const auto cap = k_max_input_file_size;
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  std::vector<Case> cases = {
      {dir.write("full.ts", std::string(cap, 'a')), "<no error>"},
      {dir.write("over.ts", std::string(cap + 1, 'a')), "larger than 10 MiB"},
      {dir.path(), "not a regular file"},
      {dir / "missing.ts", "No such file or directory"},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  cases.insert(cases.end(),
               {{dir / "fifo", "not a regular file"}, {"/dev/zero", "not a regular file"}});
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { read_input_file(c.path); }), c.error) << c.path;
    EXPECT_EQ(error_of([&] { file_input_from_path(c.path); }), c.error) << c.path;
  }
  EXPECT_EQ(read_input_file(dir / "full.ts").size(), cap);
}

TEST(InputStream, OpensAtOnceAndReadsLater) {
  TempDir dir;
  // The upper-case extension still has to be recognised as Kotlin. The name below is the path as
  // it was given, not one relative to the working directory.
  auto path = dir.write("Client.KT", "fun main() {}");
  auto stream = InputStream::open("--code", path.string());
  // Already open: still readable once removed (Windows refuses to remove an
  // open file).
  if (!test::k_windows) std::filesystem::remove(path);
  EXPECT_EQ(file_input_from_stream(stream),
            (types::FileInput{path.string(), "fun main() {}", "kotlin"}));

  EXPECT_EQ(error_of([&] { InputStream::open("--code", (dir / "nope.ts").string()); }),
            "Invalid value for --code: Could not open " + (dir / "nope.ts").string() +
                ": No such file or directory");
  EXPECT_EQ(
      error_of([&] { InputStream::open("--request", dir.path().string()); }),
      "Invalid value for --request: Could not open " + dir.path().string() + ": Is a directory");

  // Opening succeeds because content is not judged until it is read. The first byte announces a
  // two-byte character, and the second is not a valid continuation.
  auto bad = InputStream::open("--code", dir.write("bad.ts", "\xc3\x28").string());
  EXPECT_EQ(error_of([&] { file_input_from_stream(bad); }), "stream did not contain valid UTF-8");
}

TEST(OutputStream, CheckedWithoutTouchingAndWrittenWhole) {
  TempDir dir;
  auto existing = dir.write("out.ts", "keep me");
  auto output = OutputStream::check("--output", existing.string());
  EXPECT_EQ(test::read_file(existing), "keep me");

  auto fresh = dir / "new.ts";
  auto created = OutputStream::check("--output", fresh.string());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // A file gets the text exact even when standard output is a terminal.
  test::MemorySink terminal(true);
  created.write("generated\x1b[2J", terminal, {});
  EXPECT_EQ(test::read_file(fresh), "generated\x1b[2J");

  output.write("short", terminal, {});
  EXPECT_EQ(test::read_file(existing), "short");
  EXPECT_EQ(terminal.text(), "");

  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {(dir / "no/such/dir.ts").string(), "No such file or directory"},
           {dir.path().string(), "Is a directory"},
           {(existing / "x.ts").string(), "Not a directory"},
           {"", "No such file or directory"}}) {
    EXPECT_EQ(error_of([&] { OutputStream::check("--output", path); }),
              "Invalid value for --output: Could not open " + path + ": " + reason);
  }
}

}  // namespace
}  // namespace corvane_ai::inputs
