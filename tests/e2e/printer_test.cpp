/*
 * Runs the built command-line program as a child process and pins what `version` writes and how it
 * exits, including when standard output can't take the text. A reader that has left is treated as
 * success, while a full device ends in status 1 with a message.
 */
#include <gtest/gtest.h>

#include "support/platform.hpp"
#include "support/process.hpp"

namespace corvane_ai::test {
namespace {

TEST(Printer, QuietVersionPrintsNothing) {
  auto result = run_cli({"version", "-q"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST(Printer, VersionLineOnStandardOutput) {
  auto result = run_cli({"version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("corvane-ai 1.11.2 (")) << result.out;
  EXPECT_TRUE(result.out.ends_with(")\n")) << result.out;
}

TEST(Printer, ReaderThatHasGoneAwayIsNoError) {
  auto result = run_cli({"version"}, {.stdout_reader_gone = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST(Printer, PipeIntoAProgramThatExitsEarly) {
  if (test::k_windows) GTEST_SKIP() << "needs bash and head, which Wine cannot run and wait for";
  // PIPESTATUS[0] is the status of the program, not of head. The expected "c 0" is the first byte
  // of "corvane-ai" followed by the echoed status.
  auto result =
      run_process({"/bin/bash", "-c", "\"$BIN\" version | head -c 1; echo \" ${PIPESTATUS[0]}\""},
                  {.env = {{"BIN", CORVANE_AI_BINARY}}});
  EXPECT_EQ(result.out, "c 0\n");
  EXPECT_EQ(result.err, "");
}

TEST(Printer, OtherWriteFailuresEndTheProcess) {
  if (test::k_windows) GTEST_SKIP() << "no /dev/full on Windows";
  // /dev/full opens normally and fails writes with ENOSPC.
  auto result = run_cli({"version"}, {.stdout_file = "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "failed printing to stdout: No space left on device\n");
}

}  // namespace
}  // namespace corvane_ai::test
