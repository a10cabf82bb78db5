#include "printer/printer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/config.hpp"
#include "support/env.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::printer {
namespace {

TEST(StripEscapes, RemovesEverySequenceAndKeepsTheRest) {
  // A window title ends in BEL here and a hyperlink in ESC backslash, so both endings are covered,
  // and the words between two hyperlink sequences must stay. A sequence cut off by the end of the
  // text is dropped as well.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text\n", "plain text\n"},
      {"\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: x", "ERROR: x"},
      {"a\x1b[38;5;208mb\x1b[mc", "abc"},
      {"\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"title\x1b]0;window\x07!", "title!"},
      {"\x1b(Bcharset", "charset"},
      {"Schrödinger’s ℹ️ \x1b[32m⠋\x1b[0m", "Schrödinger’s ℹ️ ⠋"},
      {"cut at the end\x1b[", "cut at the end"},
      {"lone escape\x1b", "lone escape"},
      {"tab\tand\nnewline", "tab\tand\nnewline"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_escapes(input), expected) << input;
  }
}

TEST(Printer, QuietOnlyForTheQuietOutputLevel) {
  config::Config config;
  EXPECT_FALSE(Printer(config.settings).quiet());
  config.settings = config::GlobalSettings{};
  EXPECT_FALSE(Printer(config.settings).quiet());
  for (auto level : {config::OutputLevel::Normal, config::OutputLevel::Verbose,
                     config::OutputLevel::VeryVerbose}) {
    config.settings->output_level = level;
    EXPECT_FALSE(Printer(config.settings).quiet());
  }
  config.settings->output_level = config::OutputLevel::Quiet;
  EXPECT_TRUE(Printer(config.settings).quiet());
}

// Standard output sent to a file for the life of the fixture.
class StdoutToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = dup(STDOUT_FILENO);
    int fd =
        open((m_dir / "out").string().c_str(), O_WRONLY | O_CREAT | O_TRUNC | test::k_binary, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  void TearDown() override { restore(); }

  std::string written() {
    restore();
    return test::read_file(m_dir / "out");
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
    m_saved = -1;
  }

  test::TempDir m_dir;
  int m_saved = -1;
};

TEST_F(StdoutToFile, WritesFormattedTextAndStripsEscapesForAFile) {
  test::ScopedEnv env({{"NO_COLOR", std::nullopt}, {"CLICOLOR_FORCE", std::nullopt}});
  Printer printer(false);
  printer.write("\x1b[1mbold\x1b[0m ");
  printer.print("{} + {} = {}\n", 1, 2, 3);
  Printer(true).print("hidden {}\n", 4);
  EXPECT_EQ(written(), "bold 1 + 2 = 3\n");
}

TEST_F(StdoutToFile, KeepsEscapesWhenColourIsForced) {
  test::ScopedEnv env({{"NO_COLOR", std::nullopt}, {"CLICOLOR_FORCE", "1"}});
  Printer(false).write("\x1b[32mgreen\x1b[0m\n");
  EXPECT_EQ(written(), "\x1b[32mgreen\x1b[0m\n");
}

}  // namespace
}  // namespace corvane_ai::printer
