/*
 * Checks color_enabled on real descriptors under controlled environment variables. The fixture
 * opens a pseudo-terminal and a pipe before each test and closes them afterwards; each row then
 * changes a fixed base environment and asks about one of the two.
 */
#include "printer/color.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <pty.h>
#endif

#include "support/env.hpp"

namespace corvane_ai::printer {
namespace {

// Both kinds of stream the rule tells apart: a terminal and a pipe.
class ColorRule : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "no pseudo-terminals on Windows";
#else
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(openpty(&m_master, &m_terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe(m_pipe), 0);
#endif
  }
  void TearDown() override {
    for (int fd : {m_master, m_terminal, m_pipe[0], m_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  // -1 means not opened, which is how TearDown knows what to close after a partial SetUp.
  int m_master = -1;
  int m_terminal = -1;
  int m_pipe[2] = {-1, -1};
};

struct Case {
  const char* name;
  test::EnvChanges env;
  bool terminal;
  bool color;
};

TEST_F(ColorRule, FirstMatchingStepDecides) {
  // No value removes the variable, which differs from setting it to an empty string: an empty CI
  // still lifts the ban on dumb terminals, while an empty NO_COLOR or CLICOLOR_FORCE has no
  // effect.
  const std::optional<std::string> unset;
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
      {"a terminal without TERM", {{"TERM", unset}}, true, true},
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
    // The base clears whatever the caller's shell or a CI server has set, which would otherwise
    // decide some rows. TERM gets an ordinary value, so only rows that change it test it.
    test::EnvChanges env{{"NO_COLOR", unset},
                         {"CLICOLOR_FORCE", unset},
                         {"CLICOLOR", unset},
                         {"CI", unset},
                         {"TERM", "xterm-256color"}};
    for (const auto& [name, value] : c.env) env[name] = value;
    test::ScopedEnv scoped(env);
    EXPECT_EQ(color_enabled(c.terminal ? m_terminal : m_pipe[1]), c.color) << c.name;
  }
}

}  // namespace
}  // namespace corvane_ai::printer
