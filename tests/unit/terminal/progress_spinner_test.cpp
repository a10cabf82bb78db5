/*
 * Runs a driver program on a pseudo-terminal and judges the spinner by the bytes that arrive
 * there, beside direct checks of the message list and of the rule that hides the spinner. The
 * tests steer the driver with lines of input (message, pause, finish) and use read_until to wait
 * for output before they go on. The driver prints "started" and "finished" around its work, which
 * gives the tests fixed points to search for, and it must exit with 0 after finish.
 */
#include "terminal/progress_spinner.hpp"

#include <algorithm>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/platform.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::terminal {
namespace {

using config::GlobalSettings;
using config::OutputLevel;

TEST(SpinnerMessages, TheFixedList) {
  EXPECT_EQ(k_spinner_messages.size(), 155u);
  EXPECT_EQ(k_spinner_messages.front(), "Activating the code gremlins");
  EXPECT_EQ(k_spinner_messages.back(), "Wrangling rogue semicolons into place");
  // Entries with characters outside ASCII are pinned by index, so a wrongly encoded quote or
  // umlaut shows up here.
  EXPECT_EQ(k_spinner_messages[55], "Debugging Schr\u00f6dinger\u2019s cat");
  EXPECT_EQ(k_spinner_messages[98],
            "Improving on \u2018foo\u2019 and \u2018bar\u2019 naming schemes");
  EXPECT_EQ(k_spinner_messages[107], "Making sure Schr\u00f6dinger\u2019s cat is okay");
  // The blank at the end is part of the message; the count of 2 below shows that this entry and
  // the next one checked are the only such ones.
  EXPECT_EQ(k_spinner_messages[79], "Finding creative solutions for edge cases imaginatively ");
  EXPECT_EQ(k_spinner_messages[82], "Fixing flaky tests with determination ");
  std::size_t trailing = std::count_if(k_spinner_messages.begin(), k_spinner_messages.end(),
                                       [](std::string_view m) { return m.ends_with(' '); });
  EXPECT_EQ(trailing, 2u);
  // The list is in byte order without repeats, which catches a lost or moved entry.
  EXPECT_TRUE(std::adjacent_find(k_spinner_messages.begin(), k_spinner_messages.end(),
                                 std::greater_equal<>()) == k_spinner_messages.end());
}

TEST(SpinnerVisibility, FromGlobalSettings) {
  struct Case {
    std::optional<GlobalSettings> settings;
    SpinnerVisibility visibility;
  };
  using enum SpinnerVisibility;
  // Shown takes both a progress that is not false and a level that is Normal or left at its
  // default. Quiet and the two verbose levels hide the spinner even when progress is true.
  const Case cases[] = {
      {std::nullopt, Shown},
      {GlobalSettings{.output_level = OutputLevel::Quiet}, Hidden},
      {GlobalSettings{.progress = true, .output_level = OutputLevel::Quiet}, Hidden},
      {GlobalSettings{.output_level = OutputLevel::Verbose}, Hidden},
      {GlobalSettings{.progress = true, .output_level = OutputLevel::VeryVerbose}, Hidden},
      {GlobalSettings{.progress = false}, Hidden},
      {GlobalSettings{.progress = false, .output_level = OutputLevel::Normal}, Hidden},
      {GlobalSettings{}, Shown},
      {GlobalSettings{.progress = true}, Shown},
      {GlobalSettings{.output_level = OutputLevel::Normal}, Shown},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(spinner_visibility(cases[i].settings), cases[i].visibility) << "case " << i;
  }
}

constexpr std::string_view k_frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// Counts the different frames that occur at least once, not how often they were drawn: a frame
// drawn again adds nothing, and the result is at most 10.
std::size_t frames_seen(const std::string& output) {
  return std::count_if(std::begin(k_frames), std::end(k_frames), [&](std::string_view frame) {
    return output.find(frame) != std::string::npos;
  });
}

// Pins the variables that bear on colour, so that the escapes the tests search for do not depend
// on the shell that runs them.
test::PtyOptions terminal_options() {
  return {.env = {{"TERM", "xterm"},
                  {"NO_COLOR", std::nullopt},
                  {"CLICOLOR", std::nullopt},
                  {"CLICOLOR_FORCE", std::nullopt}}};
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgressSpinner, AnimatesOnATerminalAndClearsItsLineWhenFinished) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  test::PtyProcess driver({SPINNER_DRIVER, "shown"}, terminal_options());
  // Three different frames prove movement; a spinner that redrew one frame over and over would
  // never get past 1.
  ASSERT_TRUE(driver.read_until([](const std::string& out) { return frames_seen(out) >= 3; }))
      << driver.output();
  // Only the frame is green: the reset comes before the message, so later patterns can use it to
  // find the start of a message.
  EXPECT_TRUE(contains(driver.output(), "\x1b[32m⠋\x1b[0m Generating...")) << driver.output();
  EXPECT_TRUE(contains(driver.output(), "\x1b[32m⠙\x1b[0m Generating...")) << driver.output();

  driver.send("message Herding virtual cats\n");
  // The new message has to be drawn before finish is sent. Otherwise the rfind for it below could
  // return npos, and substr would throw.
  ASSERT_TRUE(driver.read_until([](const std::string& out) {
    return contains(out, "\x1b[0m Herding virtual cats");
  })) << driver.output();

  driver.send("finish\n");
  EXPECT_EQ(driver.wait(), 0);
  const auto& out = driver.output();
  auto finished = out.rfind("finished");
  ASSERT_NE(finished, std::string::npos) << out;
  // The last thing on the spinner's line is the erase, and nothing is drawn after it.
  auto last = out.rfind("Herding virtual cats");
  // regex_match must consume the whole slice, so a single extra byte between the erase and
  // "finished" fails the test. The slice holds the message, a blank, the seconds such as 0s, a
  // carriage return and the sequence that erases the line.
  EXPECT_TRUE(std::regex_match(out.substr(last, finished - last),
                               std::regex("Herding virtual cats [0-9]+s\r\x1b\\[2K")))
      << out;
}

TEST(ProgressSpinner, CountsTheSecondsSinceItStarted) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  test::PtyProcess driver({SPINNER_DRIVER, "shown"}, terminal_options());
  // Once 1s has appeared, the collected output must also hold the earlier drawing with 0s, so the
  // check after this one looks back instead of racing the clock.
  ASSERT_TRUE(driver.read_until([](const std::string& out) {
    return contains(out, "\x1b[0m Generating... 1s");
  })) << driver.output();
  EXPECT_TRUE(contains(driver.output(), "\x1b[0m Generating... 0s")) << driver.output();
  // A message ending in a blank gets no second one.
  driver.send("message Fixing flaky tests with determination \n");
  // The pattern allows exactly one blank before the digits. The message brings its own, so an
  // added separator would make two and the search would never match.
  ASSERT_TRUE(driver.read_until([](const std::string& out) {
    return std::regex_search(out, std::regex("determination [0-9]+s"));
  })) << driver.output();
  driver.send("finish\n");
  EXPECT_EQ(driver.wait(), 0);
}

TEST(ProgressSpinner, DrawsNothingWhenHidden) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  test::PtyProcess driver({SPINNER_DRIVER, "hidden"}, terminal_options());
  ASSERT_TRUE(driver.read_until([](const std::string& out) { return contains(out, "started"); }));
  // The pause gives a spinner that wrongly runs the time to draw a frame before finish arrives.
  driver.send("pause 300\nmessage still hidden\nfinish\n");
  EXPECT_EQ(driver.wait(), 0);
  // The terminal turns each line feed into carriage return and line feed. Comparing the whole
  // output also rules out a stray erase sequence.
  EXPECT_EQ(driver.output(), "started\r\nfinished\r\n");
}

TEST(ProgressSpinner, DrawsNothingWhenStandardErrorIsNotATerminal) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  test::TempDir dir;
  auto options = terminal_options();
  // Only standard error leaves the terminal. Both the terminal output and this file are checked
  // below, so a drawing is caught wherever it goes.
  options.stderr_file = dir / "err";
  test::PtyProcess driver({SPINNER_DRIVER, "shown"}, options);
  ASSERT_TRUE(driver.read_until([](const std::string& out) { return contains(out, "started"); }));
  driver.send("pause 300\nfinish\n");
  EXPECT_EQ(driver.wait(), 0);
  EXPECT_EQ(driver.output(), "started\r\nfinished\r\n");
  EXPECT_EQ(test::read_file(dir / "err"), "");
}

TEST(ProgressSpinner, KeepsTheLineWithinTheTerminalWidth) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  auto options = terminal_options();
  options.columns = 12;
  test::PtyProcess driver({SPINNER_DRIVER, "shown"}, options);
  ASSERT_TRUE(driver.read_until([](const std::string& out) { return contains(out, "started"); }));
  // The message is cut before the seconds are.
  driver.send("message Schrödinger’s cat\n");
  ASSERT_TRUE(driver.read_until([](const std::string& out) {
    // The frame and its blank take 2 columns, "Schröd" takes 6, and the blank with the seconds
    // takes 3: 11 of the 12 columns. The ö counts as one column although it is two bytes in UTF-8.
    // The carriage return right after the seconds shows that nothing follows them.
    return std::regex_search(out, std::regex("\x1b\\[0m Schröd [0-9]s\r"));
  })) << driver.output();
  driver.send("finish\n");
  EXPECT_EQ(driver.wait(), 0);
}

}  // namespace
}  // namespace corvane_ai::terminal
