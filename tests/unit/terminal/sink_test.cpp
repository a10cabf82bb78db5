/*
 * Checks how environment variables and the kind of output together decide on colour, and that a
 * real pseudo-terminal is told from a pipe.
 */
#include "terminal/sink.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <pty.h>
#endif

#include "terminal/console.hpp"

namespace corvane_ai::terminal {
namespace {

TEST(ColorRule, FirstMatchingStepDecides) {
  struct Case {
    const char* name;
    system::Environment::Values env;
    // Passed in as a plain flag, so the rule is tested without opening a terminal.
    bool terminal;
    bool color;
  };
  // Several cases set variables that disagree, which fixes the order of the steps. An empty
  // NO_COLOR or CLICOLOR_FORCE counts as unset, while an empty CI is enough to bring colour back
  // on a dumb terminal.
  const Case cases[] = {
      {"NO_COLOR beats CLICOLOR_FORCE", {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {"empty NO_COLOR is ignored", {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {"CLICOLOR_FORCE colours a pipe", {{"CLICOLOR_FORCE", "1"}}, false, true},
      {"CLICOLOR_FORCE beats CLICOLOR=0",
       {{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}},
       false,
       true},
      {"empty CLICOLOR_FORCE is ignored", {{"CLICOLOR_FORCE", ""}}, false, false},
      {"CLICOLOR=0 on a terminal", {{"CLICOLOR", "0"}}, true, false},
      {"a pipe", {}, false, false},
      {"a terminal without TERM", {}, true, true},
      {"a terminal with TERM=xterm", {{"TERM", "xterm"}}, true, true},
      {"a dumb terminal", {{"TERM", "dumb"}}, true, false},
      {"a dumb terminal with CLICOLOR", {{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, true},
      {"a dumb terminal with empty CI", {{"TERM", "dumb"}, {"CI", ""}}, true, true},
      {"a dumb terminal with CLICOLOR=0 and CI",
       {{"TERM", "dumb"}, {"CLICOLOR", "0"}, {"CI", "1"}},
       true,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_enabled(system::Environment::of(c.env), c.terminal), c.color) << c.name;
  }
}

TEST(Console, TellsATerminalFromAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminals on Windows";
#else
  int master = -1;
  int terminal = -1;
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_TRUE(is_terminal(terminal));
  // The write end is the one a program would have as its output when piped.
  EXPECT_FALSE(is_terminal(pipe_ends[1]));
  // A failed EXPECT does not end the test, so the four descriptors are closed even when a check
  // above fails.
  for (int fd : {master, terminal, pipe_ends[0], pipe_ends[1]}) close(fd);
#endif
}

}  // namespace
}  // namespace corvane_ai::terminal
