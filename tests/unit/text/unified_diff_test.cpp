#include "text/unified_diff.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::text {
namespace {

std::string diff(const std::string& before, const std::string& after) {
  return unified_diff(before, after, "a/t.ts", "b/t.ts");
}

TEST(UnifiedDiff, WritesHunksAsDiffDoes) {
  const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const std::string head = "--- a/t.ts\n+++ b/t.ts\n";
  struct Case {
    std::string before, after, expected;
  } cases[] = {
      {ten, ten, ""},
      {"", "", ""},
      // The context stops at the file's ends.
      {"a\n", "b\n", head + "@@ -1 +1 @@\n-a\n+b\n"},
      {ten, "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n",
       head + "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
      // Six unchanged lines between two changes keep one hunk, seven make two.
      {ten, "one\n2\n3\n4\n5\n6\n7\neight\n9\n10\n",
       head + "@@ -1,10 +1,10 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n 10\n"},
      {ten, "one\n2\n3\n4\n5\n6\n7\n8\nnine\n10\n",
       head +
           "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-9\n+nine\n 10\n"},
      // An empty side names the line before it.
      {"", "new\n", head + "@@ -0,0 +1 @@\n+new\n"},
      {"a\nb\n", "", head + "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"a\nb\n", "a\nx\nb\n", head + "@@ -1,2 +1,3 @@\n a\n+x\n b\n"},
      // A last line without its line break is another line.
      {"a\nb", "a\nb\n", head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a\n", "a\nb", head + "@@ -1 +1,2 @@\n a\n+b\n\\ No newline at end of file\n"},
      {"x\r\ny\r\n", "x\ny\r\n", head + "@@ -1,2 +1,2 @@\n-x\r\n+x\n y\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff(c.before, c.after), c.expected) << c.before << "->" << c.after;
  }
}

// Random edits of random texts: the real patch program turns each text into
// the other with the diff, whose changed lines are as few as diff --minimal
// finds.
TEST(UnifiedDiff, PatchAppliesItAndItIsMinimal) {
  std::mt19937 random(7);
  auto text = [&](int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += std::string(1, "abcd"[random() % 4]) + "\n";
    if (random() % 4 == 0 && !out.empty()) out.pop_back();
    return out;
  };
  auto changed = [](const std::string& patch) {
    int count = 0;
    std::size_t at = 0;
    while ((at = patch.find('\n', at)) != std::string::npos) {
      ++at;
      if (at < patch.size() && (patch[at] == '+' || patch[at] == '-') &&
          patch.compare(at, 4, "+++ ") != 0 && patch.compare(at, 4, "--- ") != 0) {
        ++count;
      }
    }
    return count;
  };
  test::TempDir dir;
  for (int round = 0; round < 60; ++round) {
    auto before = text(static_cast<int>(random() % 40));
    auto after = text(static_cast<int>(random() % 40));
    SCOPED_TRACE(before + "->" + after);
    auto ours = diff(before, after);
    dir.write("t.ts", before);
    dir.write("other", after);
    auto patched = test::run_process({test::find_program("patch"), "-s", "-o", "-", "t.ts"},
                                     {.cwd = dir.path(), .stdin_text = ours});
    if (ours.empty()) {
      EXPECT_EQ(before, after);
      continue;
    }
    ASSERT_EQ(patched.status, 0) << patched.err;
    EXPECT_EQ(patched.out, after);
    auto minimal = test::run_process(
        {test::find_program("diff"), "--minimal", "-u", "t.ts", "other"}, {.cwd = dir.path()});
    EXPECT_EQ(changed("\n" + ours), changed("\n" + minimal.out));
  }
}

}  // namespace
}  // namespace corvane_ai::text
