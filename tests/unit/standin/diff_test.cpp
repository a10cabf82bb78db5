/*
 * Checks the diff writer and the diff applier against each other and against fixed text. Generated
 * numbered lines make every line distinct, so a hunk's context can match in one place only. The
 * first test feeds each diff back to its own source; the later ones pin the exact output and what
 * happens when the source has since changed.
 */
#include "standin/diff.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane_ai::standin {
namespace {

// Both ends are included, and every line ends in a newline.
std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(StandInDiff, ADiffAppliedToItsOwnSourceGivesTheTarget) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  auto base = numbered(1, 20);
  // "two hunks" leaves 17 unchanged lines between its edits, while "changes close together" leaves
  // three (6 to 8), so the three-line contexts of its edits overlap.
  const std::vector<Case> cases = {
      {"insert first", base, "new\n" + base},
      {"insert last", base, base + "new\n"},
      {"delete first", base, numbered(2, 20)},
      {"delete last", base, numbered(1, 19)},
      {"replace middle", base, numbered(1, 9) + "ten\n" + numbered(11, 20)},
      {"two hunks", base, "zero\n" + numbered(1, 17) + "eighteen\n" + numbered(19, 20)},
      {"changes close together", base,
       numbered(1, 4) + "x\n" + numbered(6, 8) + "y\n" + numbered(10, 20)},
      {"from empty", "", "a\nb\n"},
      {"to empty", "a\nb\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto diff = unified_diff("t.ts", c.before, c.after);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(diff.rfind("--- a/t.ts\n+++ b/t.ts\n@@ -", 0), 0u) << diff;
    EXPECT_EQ(apply_diff(c.before, diff), c.after) << diff;
  }
}

TEST(StandInDiff, HunksAreWrittenWithTheirLineNumbersAndContext) {
  EXPECT_EQ(unified_diff("/abs/t.ts", numbered(1, 8), numbered(1, 4) + "x\n" + numbered(5, 8)),
            "--- a/abs/t.ts\n+++ b/abs/t.ts\n"
            "@@ -2,6 +2,7 @@\n line 2\n line 3\n line 4\n+x\n line 5\n line 6\n line 7\n");
  // A count of one is still written out.
  EXPECT_EQ(unified_diff("t", "a\n", "b\n"), "--- a/t\n+++ b/t\n@@ -1,1 +1,1 @@\n-a\n+b\n");
}

TEST(StandInDiff, HunksFollowLinesThatMovedAndRefuseLinesThatChanged) {
  auto diff = unified_diff("t", numbered(1, 10), numbered(1, 5) + "x\n" + numbered(6, 10));
  // Two lines added above: the hunk is found two lines further down.
  EXPECT_EQ(apply_diff("a\nb\n" + numbered(1, 10), diff),
            "a\nb\n" + numbered(1, 5) + "x\n" + numbered(6, 10));
  EXPECT_EQ(apply_diff(numbered(1, 4) + "changed\n" + numbered(6, 10), diff), std::nullopt);
}

}  // namespace
}  // namespace corvane_ai::standin
