/*
 * Checks that escape sequences are cut from text, and that a printer over an in-memory sink lets
 * escapes through by the sink's colour support and holds back printed text when quiet.
 */
#include "terminal/printer.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/memory_sink.hpp"

namespace corvane_ai::terminal {
namespace {

TEST(StripEscapes, RemovesEverySequenceAndKeepsTheRest) {
  // A sequence may end in BEL, as in the window title, or in ESC backslash, as in the link; one
  // that the end of the text cuts short is dropped too.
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
  test::MemorySink out;
  config::Config config;
  EXPECT_FALSE(Printer(out, config.settings).quiet());
  config.settings = config::GlobalSettings{};
  EXPECT_FALSE(Printer(out, config.settings).quiet());
  for (auto level : {config::OutputLevel::Normal, config::OutputLevel::Verbose,
                     config::OutputLevel::VeryVerbose}) {
    // The arrow needs settings to hold a value, which the assignment of a default GlobalSettings
    // above provides.
    config.settings->output_level = level;
    EXPECT_FALSE(Printer(out, config.settings).quiet());
  }
  config.settings->output_level = config::OutputLevel::Quiet;
  EXPECT_TRUE(Printer(out, config.settings).quiet());
}

TEST(Printer, KeepsEscapesOnlyWhereTheSinkTakesColour) {
  test::MemorySink plain;
  Printer printer(plain, false);
  printer.write("\x1b[1mbold\x1b[0m ");
  printer.print("{} + {} = {}\n", 1, 2, 3);
  // A quiet printer shares the sink, so the comparison below fails if its line gets through or if
  // the earlier calls arrive out of order.
  Printer(plain, true).print("hidden {}\n", 4);
  EXPECT_EQ(plain.text(), "bold 1 + 2 = 3\n");

  test::MemorySink coloured(false, true);
  Printer(coloured, false).write("\x1b[32mgreen\x1b[0m\n");
  EXPECT_EQ(coloured.text(), "\x1b[32mgreen\x1b[0m\n");
}

}  // namespace
}  // namespace corvane_ai::terminal
