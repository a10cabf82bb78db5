#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/review/findings.hpp"

namespace corvane_ai::commands::review {
namespace {

TEST(FirstChangedLine, IsTheHunksFirstChangeInTheFileAsItIs) {
  struct Case {
    std::string diff;
    std::optional<std::uint32_t> line;
  };
  const std::vector<Case> cases = {
      {"@@ -12,3 +12,3 @@\n-a\n+b\n", 12},
      {"--- a/t.ts\r\n+++ b/t.ts\r\n@@ -4 +4 @@\r\n c\r\n-a\r\n+b\r\n", 5},
      // An insertion: the line it comes before; a trimmed blank is context.
      {"@@ -7,2 +7,3 @@\n a\n\n+b\n", 9},
      // Only the first hunk counts; its "\ No newline" is no line.
      {"@@ -3 +3 @@\n x\n\\ No newline at end of file\n-y\n@@ -40 +40 @@\n-z\n", 4},
      // Adding to an empty file; a hunk of context alone.
      {"@@ -0,0 +1 @@\n+first\n", 1},
      {"@@ -6,2 +6,2 @@\n a\n b\n", 6},
      {"@@ -2147483647 +2147483647 @@\n a\n-b\n", std::nullopt},
      {"@@ -99999999999 +1 @@\n-b\n", std::nullopt},
      {"@@ -x +1 @@\n-b\n", std::nullopt},
      {"-a\n+b\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_changed_line(c.diff), c.line) << c.diff;
}

}  // namespace
}  // namespace corvane_ai::commands::review
