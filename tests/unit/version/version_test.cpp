/*
 * Exercises the version numbers of the CLI from parsing and display to the check against the
 * version a service announces. Parsed values are mostly compared through display, so one string
 * covers numbers, commit count, hash and date together. The VersionCheck tests feed it reply
 * headers and compare the captured log text, which ties them to the exact wording and order of the
 * log lines. A check stays open until a header yields a usable version, and then ignores later
 * replies.
 */
#include "version/version.hpp"

#include <gtest/gtest.h>

#include "error.hpp"
#include "logging/capture.hpp"

namespace corvane_ai::version {
namespace {

TEST(CurrentVersion, PatchIsOneAboveThePackageVersion) {
  auto version = current_version();
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 11);
  // The patch is one above the last tag, v1.11.1. These literals have to move together when the
  // package version changes.
  EXPECT_EQ(version.patch, 2);
  ASSERT_TRUE(version.commit_info);
  EXPECT_EQ(version.commit_info->last_tag, "v1.11.1");
  EXPECT_EQ(version.commit_info->short_commit_hash.size(), 7u);
  EXPECT_EQ(version.commit_info->commit_hash.size(), 40u);
  auto text = display(version);
  // Only the start is compared, since a commit date may follow the hash inside the parentheses.
  EXPECT_TRUE(text.starts_with("1.11.2 (" + version.commit_info->short_commit_hash)) << text;
}

TEST(Display, BuildDetails) {
  Version version{.major = 2, .minor = 0, .patch = 7};
  EXPECT_EQ(display(version), "2.0.7");
  version.commit_info = CommitInfo{.short_commit_hash = "abc"};
  EXPECT_EQ(display(version), "2.0.7 (abc)");
  // The commit count goes right after the patch as +4, while the date joins the hash inside the
  // parentheses.
  version.commit_info->commits_since_last_tag = 4;
  version.commit_info->commit_date = "2025-01-01";
  EXPECT_EQ(display(version), "2.0.7+4 (abc 2025-01-01)");
}

TEST(ParseServiceVersion, AcceptedValues) {
  // Each number may carry a plus sign and reaches up to 255. A post segment before dev is dropped,
  // and dev0 shows no +0.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.11.3", "1.11.3"},
      {"+1.+2.+3", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"255.255.255", "255.255.255"},
      {"1.11.3.post1.dev2+gabc", "1.11.3+2 (abc)"},
      {"1.12.0.dev3+g1a2b3c4.d20250101", "1.12.0+3 (1a2b3c4 2025-01-01)"},
      {"1.12.0.dev0+g1a2b3c4", "1.12.0 (1a2b3c4)"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(display(parse_service_version(text)), shown) << text;
  }
  // Display shows just the short hash, so the other fields are read directly: commit_hash repeats
  // the abbreviated hash, and no tag can be known from the text.
  auto full = parse_service_version("1.12.0.dev3+g1a2b3c4.d20250101");
  EXPECT_EQ(full.commit_info->commit_hash, "1a2b3c4");
  EXPECT_FALSE(full.commit_info->last_tag);
}

TEST(ParseServiceVersion, RejectedValues) {
  // The limits are tested one step beyond: 256 for a version number, and 4294967296, which is
  // 2^32, for the dev number.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1", "Invalid version format"},
      {"1.11", "Invalid version format"},
      {"1.11.3.", "Expected 'dev<N>+<rest>"},
      {"1.11.3.rc1", "Expected 'dev<N>+<rest>"},
      {"256.0.0", "Failed to parse major version: number too large to fit in target type"},
      {"1.x.0", "Failed to parse minor version: invalid digit found in string"},
      {"1.1.", "Failed to parse patch version: cannot parse integer from empty string"},
      {"1.1.-1", "Failed to parse patch version: invalid digit found in string"},
      {"1.1.+", "Failed to parse patch version: invalid digit found in string"},
      {"1.1.1.rc1+gabc", "Expected 'dev' prefix for dev segment: rc1"},
      {"1.1.1.dev+gabc", "Failed to parse dev number: cannot parse integer from empty string"},
      {"1.1.1.dev4294967296+gabc", "Failed to parse dev number: number too large"},
      {"1.1.1.dev1+abc", "Expected 'g' prefix for hash segment: abc"},
      {"1.1.1.dev1+", "Expected 'g' prefix for hash segment: "},
      {"1.1.1.dev1+gabc.20250101",
       "Expected 'd' prefix for date segment and length of 9: 20250101"},
      {"1.1.1.dev1+gabc.d2025", "Expected 'd' prefix for date segment and length of 9: d2025"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parse_service_version(text);
      // ADD_FAILURE records the miss and lets the loop go on to the remaining cases, where FAIL
      // would leave the test.
      ADD_FAILURE() << text << " was accepted";
    } catch (const Error& error) {
      // A chain of one means the message stands alone, with no separate cause beneath it.
      ASSERT_EQ(error.chain().size(), 1u) << text;
      EXPECT_TRUE(error.message().starts_with(message)) << text << ": " << error.message();
    }
  }
}

TEST(Compare, IgnoresBuildDetails) {
  auto a = parse_service_version("1.11.2.dev9+gabc");
  EXPECT_EQ(compare(a, parse_service_version("1.11.2")), std::strong_ordering::equal);
  EXPECT_EQ(compare(a, parse_service_version("1.11.3")), std::strong_ordering::less);
  // The major number decides first, so 2.0.0 ranks above 1.255.255 despite its smaller minor and
  // patch.
  EXPECT_EQ(compare(parse_service_version("2.0.0"), parse_service_version("1.255.255")),
            std::strong_ordering::greater);
}

// The notice as the capture renders it, with level and line break, so it can be appended to the
// expected log as is.
constexpr std::string_view k_notice =
    "WARN A newer version of the CLI is available. Please update your CLI from "
    "https://corvane.io/downloads/corvane-ai\n";

service::Headers announcing(std::string value) {
  return {{"x-corvane-ai-version", std::move(value)}};
}

TEST(VersionCheck, NoticeOnlyWhenTheServiceIsAhead) {
  // These values are chosen around the CLI's own 1.11.2: an older, an equal and a dev build of the
  // same number stay silent, and a step up in patch, minor or major brings the notice.
  const std::pair<std::string, bool> cases[] = {
      {"1.11.1", false}, {"1.11.2", false}, {"1.11.2.dev5+gabc", false},
      {"1.11.3", true},  {"1.12.0", true},  {"2.0.0", true},
  };
  for (const auto& [value, notice] : cases) {
    logging::Capture capture("corvane_ai::client=debug");
    // Needs a fresh check for each value, because one that is done logs nothing more.
    VersionCheck check;
    check.check(announcing(value));
    EXPECT_TRUE(check.done());
    // The announced version is logged in display form, so 1.11.2.dev5+gabc is expected as 1.11.2+5
    // (abc).
    auto expected =
        "DEBUG Checking API version\nDEBUG API version: " + display(parse_service_version(value)) +
        "\nDEBUG CLI version: " + display(current_version()) + "\n" +
        (notice ? std::string(k_notice) : "");
    EXPECT_EQ(capture.text(), expected) << value;
  }
}

TEST(VersionCheck, UnusableHeadersAreCheckedAgainOnTheNextReply) {
  logging::Capture capture("corvane_ai::client=debug");
  VersionCheck check;
  // One check object sees them all: no headers, an unrelated one, too few numbers, a number above
  // 255, a bad suffix, a control byte and a non-ASCII character.
  for (const auto& headers : {service::Headers{}, service::Headers{{"Content-Type", "text/plain"}},
                              announcing("1.11"), announcing("256.0.0"), announcing("1.11.3.rc1"),
                              announcing("1.11.3\x01"), announcing("1.11.3 \xc3\xa9")}) {
    check.check(headers);
    EXPECT_FALSE(check.done());
  }
  // The colon matters: "Checking API version" is logged without one and must not count as a match.
  EXPECT_EQ(capture.text().find("API version:"), std::string::npos);

  logging::Capture later("corvane_ai::client=debug");
  // The first value counts, whatever the case of the name.
  check.check({{"X-CORVANE-AI-VERSION", "1.12.0"}, {"x-corvane-ai-version", "1.0.0"}});
  EXPECT_TRUE(check.done());
  EXPECT_NE(later.text().find("API version: 1.12.0\n"), std::string::npos);
  // 1.12.0 is ahead of the CLI, so the notice comes last; the second header's 1.0.0 would not have
  // caused it.
  EXPECT_TRUE(later.text().ends_with(k_notice));

  logging::Capture after("trace");
  // 3.0.0 would bring the notice from an open check, so the empty log shows that a finished one
  // does nothing.
  check.check(announcing("3.0.0"));
  EXPECT_EQ(after.text(), "");
}

TEST(VersionCheck, MissingHeaderIsReported) {
  logging::Capture capture("corvane_ai::client=debug");
  VersionCheck check;
  check.check({});
  EXPECT_EQ(capture.text(), "DEBUG Checking API version\nDEBUG No API version returned\n");
}

}  // namespace
}  // namespace corvane_ai::version
