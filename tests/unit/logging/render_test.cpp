/*
 * Compares, byte for byte, the lines that render_line and render_tree append to a string.
 * render_line gives level, message and fields; render_tree puts the elapsed time and an indent
 * before them and adds the target. The last argument of both turns colours on.
 */
#include "logging/render.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::logging {
namespace {

TEST(RenderLine, LevelMessageAndFields) {
  std::string out;
  render_line(out, Level::Debug, "Using base URL", {text_field("url", "https://x/\"q\"\n")}, false);
  // Appends to the same string, which is not cleared between calls. A field built directly shows
  // its value bare, while text_field quotes and escapes it.
  render_line(out, Level::Warn, "retries", {{"attempt", "2"}}, false);
  EXPECT_EQ(out,
            "DEBUG Using base URL url=\"https://x/\\\"q\\\"\\n\"\n"
            "WARN retries attempt=2\n");
}

TEST(RenderLine, ColoursOnlyTheLevelName) {
  // The code 39 after the name restores the default text colour, so the message stays plain.
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Trace, "\x1b[35mTRACE\x1b[39m m\n"}, {Level::Debug, "\x1b[34mDEBUG\x1b[39m m\n"},
      {Level::Info, "\x1b[32mINFO\x1b[39m m\n"},   {Level::Warn, "\x1b[33mWARN\x1b[39m m\n"},
      {Level::Error, "\x1b[31mERROR\x1b[39m m\n"},
  };
  for (const auto& [level, expected] : cases) {
    std::string out;
    render_line(out, level, "m", {}, true);
    EXPECT_EQ(out, expected);
  }
}

TEST(RenderTree, IndentsByDepthAndShowsTimeAndTarget) {
  std::vector<Field> none;
  std::vector<Field> fields{text_field("url", "u")};
  std::string out;
  render_tree(out,
              {.elapsed = std::chrono::milliseconds(5),
               .depth = 0,
               .level = Level::Info,
               .target = "corvane_ai",
               .text = "run",
               .fields = &none,
               .is_span = true},
              false);
  // 1250 ms becomes 1.250s. Level names are padded on the left to five characters, and a depth of
  // 1 adds two more blanks. An event has a colon between target and text, where a span has two and
  // no blank.
  render_tree(out,
              {.elapsed = std::chrono::milliseconds(1250),
               .depth = 1,
               .level = Level::Debug,
               .target = "corvane_ai::client",
               .text = "Using base URL",
               .fields = &fields},
              false);
  EXPECT_EQ(out,
            "   0.005s  INFO corvane_ai::run\n"
            "   1.250s   DEBUG corvane_ai::client: Using base URL url=\"u\"\n");

  std::string colored;
  // Time and depth are left out and count as zero. The padding blank stands before the colour
  // code, and the span's name is bold.
  render_tree(colored,
              {.level = Level::Warn, .target = "t", .text = "s", .fields = &none, .is_span = true},
              true);
  EXPECT_EQ(colored, "   0.000s  \x1b[33mWARN\x1b[39m t::\x1b[1ms\x1b[22m\n");
}

// A path or reply quoted in a message cannot drive the terminal or forge a
// record of its own; the renderer's own colours stay.
TEST(Render, MessagesShowTheirControlsEscaped) {
  std::string line;
  // A line break in a message appears as \x0a, unlike the \n that text_field writes.
  render_line(line, Level::Warn, "bad file /tmp/\x1b]0;x\x07\nERROR .toml", {}, true);
  EXPECT_EQ(line, "\x1b[33mWARN\x1b[39m bad file /tmp/\\x1b]0;x\\x07\\x0aERROR .toml\n");
  std::string tree;
  std::vector<Field> none;
  render_tree(tree, {.level = Level::Debug, .target = "t", .text = "GET \x1b[2Jx", .fields = &none},
              false);
  EXPECT_EQ(tree, "   0.000s DEBUG t: GET \\x1b[2Jx\n");
}

}  // namespace
}  // namespace corvane_ai::logging
