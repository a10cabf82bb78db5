/*
 * Pins the exact bytes that heading_text, document_text and the notices give for a RefineOutput,
 * in human, JSON and TOML form, with and without colour. Expected strings are mostly written out
 * in full, so a changed space, escape sequence or line break fails a test. The human form is
 * compared as heading plus document through recommendations_text, and diff_part cuts the diff
 * lines out of that text so that colouring and splitting can be tested alone. JSON and TOML cases
 * call document_text directly, because the heading is not part of the document.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/review/output.hpp"
#include "config/config.hpp"
#include "support/errors.hpp"
#include "types/settings.hpp"

namespace corvane_ai::commands::review {
namespace {

using service::models::RefineOutput;
using service::models::RefineRecommendation;

// The text for no recommendations ends after one line break; a heading with a count ends with two,
// which leaves an empty line before the list.
constexpr const char* k_none_colored =
    "\n\x1b[1m\x1b[32mReview Completed - \u2705 No recommendations found. Looks "
    "good!\x1b[39m\x1b[0m"
    "\n";
constexpr const char* k_none_plain =
    "\nReview Completed - \u2705 No recommendations found. Looks good!\n";

// The second entry has neither member, so one value exercises both paths: human output prints
// placeholders for it and JSON prints null.
const RefineOutput k_two = {{
    {"Use a matcher", "@@ -1,2 +1,2 @@\n-old\n+new\n"},
    {std::nullopt, std::nullopt},
}};

// The human form as standard output shows it: the heading, then the text.
std::string recommendations_text(const RefineOutput& output, Format format, bool color) {
  return heading_text(output, color) + document_text(output, format, color);
}

TEST(ReviewOutput, NoRecommendationsGiveTheHeadingAndAnEmptyDocument) {
  EXPECT_EQ(heading_text({}, true), k_none_colored);
  EXPECT_EQ(heading_text({}, false), k_none_plain);
  // An empty list must still be a valid document in both machine formats. TOML has no bare
  // top-level array, so the key is written out with an empty one. Colour makes no difference to
  // any of the three.
  for (bool color : {true, false}) {
    EXPECT_EQ(document_text({}, Format::Human, color), "");
    EXPECT_EQ(document_text({}, Format::Json, color), "[]\n");
    EXPECT_EQ(document_text({}, Format::Toml, color), "recommendations = []\n");
  }
}

TEST(ReviewOutput, HeadingCountsRecommendations) {
  // The braces are, from the outside in, the output, its list and one recommendation. A count of 1
  // takes the singular noun, 2 the plural.
  const RefineOutput one = {{{"a", "b"}}};
  EXPECT_EQ(heading_text(one, true),
            "\n\x1b[1m\x1b[33m\U0001F50D Review Completed - 1 recommendation "
            "found:\x1b[39m\x1b[0m\n\n");
  EXPECT_EQ(heading_text(k_two, false),
            "\n\U0001F50D Review Completed - 2 recommendations found:\n\n");
}

// Each coloured line closes its colour before its line break, so nothing carries over to the next
// line. The missing diff's placeholder has the grey of a context line.
TEST(ReviewOutput, HumanWithColour) {
  EXPECT_EQ(recommendations_text(k_two, Format::Human, true),
            "\n\x1b[1m\x1b[33m\U0001F50D Review Completed - 2 recommendations found:"
            "\x1b[39m\x1b[0m\n"
            "\n"
            "\x1b[1mRecommendation 1:\x1b[0m\n"
            "  \x1b[34m\U0001F4A1 Suggestion:\x1b[39m Use a matcher\n"
            "  \x1b[34m\U0001F9E9  Diff:\x1b[39m\n"
            "\x1b[1m\x1b[33m@@ -1,2 +1,2 @@\x1b[39m\x1b[0m\n"
            "\x1b[31m-old\x1b[39m\n"
            "\x1b[32m+new\x1b[39m\n"
            "\n"
            "\x1b[1mRecommendation 2:\x1b[0m\n"
            "  \x1b[34m\U0001F4A1 Suggestion:\x1b[39m <No recommendation available>\n"
            "  \x1b[34m\U0001F9E9  Diff:\x1b[39m\n"
            "\x1b[90m<No diff available>\x1b[39m\n"
            "\n");
}

// Turning colour off does not make the human form free of escape sequences: the bold around
// "Recommendation 1:" stays, while heading, labels and diff lines lose theirs.
TEST(ReviewOutput, HumanWithoutColourKeepsOnlyTheBoldNumberLines) {
  EXPECT_EQ(recommendations_text(k_two, Format::Human, false),
            "\n\U0001F50D Review Completed - 2 recommendations found:\n"
            "\n"
            "\x1b[1mRecommendation 1:\x1b[0m\n"
            "  \U0001F4A1 Suggestion: Use a matcher\n"
            "  \U0001F9E9  Diff:\n"
            "@@ -1,2 +1,2 @@\n"
            "-old\n"
            "+new\n"
            "\n"
            "\x1b[1mRecommendation 2:\x1b[0m\n"
            "  \U0001F4A1 Suggestion: <No recommendation available>\n"
            "  \U0001F9E9  Diff:\n"
            "<No diff available>\n"
            "\n");
}

// The diff part of the human form of one recommendation with `diff`.
std::string diff_part(const std::string& diff, bool color) {
  auto text = recommendations_text({{{"r", diff}}}, Format::Human, color);
  // The recommendation text is "r", so the first "Diff:" found is the label and not something in
  // the text before it.
  auto label = text.find("Diff:");
  // Starting after the label's line break also skips the colour reset that follows "Diff:" in the
  // coloured form.
  auto start = text.find('\n', label) + 1;
  // For an empty diff the text ends in "Diff:\n\n", so start is the last index and the length is 1
  // - 1 = 0.
  return text.substr(start, text.size() - start - 1);  // without the closing empty line
}

TEST(ReviewOutput, DiffLinesAreColouredByKind) {
  struct Case {
    std::string line;
    std::string shown;
  };
  // Three-character prefixes win over one-character ones: "+++" and "---" are grey file headers,
  // while "++" and "--" still count as an added and a removed line. A hunk header needs both
  // characters of "@@"; a single "@" is grey like context.
  const std::vector<Case> cases = {
      {"@@ -1 +1 @@", "\x1b[1m\x1b[33m@@ -1 +1 @@\x1b[39m\x1b[0m"},
      {"@@", "\x1b[1m\x1b[33m@@\x1b[39m\x1b[0m"},
      {"+added", "\x1b[32m+added\x1b[39m"},
      {"++", "\x1b[32m++\x1b[39m"},
      {"+", "\x1b[32m+\x1b[39m"},
      {"-", "\x1b[31m-\x1b[39m"},
      {"--", "\x1b[31m--\x1b[39m"},
      {"-removed", "\x1b[31m-removed\x1b[39m"},
      {"+++ b/test.ts", "\x1b[90m+++ b/test.ts\x1b[39m"},
      {"+++", "\x1b[90m+++\x1b[39m"},
      {"--- a/test.ts", "\x1b[90m--- a/test.ts\x1b[39m"},
      {"", "\x1b[90m\x1b[39m"},
      {" context", "\x1b[90m context\x1b[39m"},
      {"@", "\x1b[90m@\x1b[39m"},
      {"x", "\x1b[90mx\x1b[39m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff_part(c.line + "\n", true), c.shown + "\n") << c.line;
    EXPECT_EQ(diff_part(c.line + "\n", false), c.line + "\n") << c.line;
  }
}

TEST(ReviewOutput, DiffIsSplitAtLineBreaks) {
  struct Case {
    std::string diff;
    std::string shown;
  };
  // An empty diff is not an absent one: it prints no lines, where an absent diff prints the
  // placeholder. A final line break ends the last line and does not open another empty one.
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", "a\nb\n"},    // carriage returns before line breaks dropped
      {"a\nb", "a\nb\n"},          // a last line without a break still ends with one
      {"a\n\n+b\n", "a\n\n+b\n"},  // inner empty lines kept
      {"a\rb\n", "a\\x0db\n"},     // a lone carriage return is shown, not obeyed
      {"", ""},                    // an empty diff shows no lines
  };
  for (const auto& c : cases) EXPECT_EQ(diff_part(c.diff, false), c.shown) << c.diff;
}

TEST(ReviewOutput, JsonDocument) {
  // Inside the raw string, \n is the two-character JSON escape and not a line break. Colour is
  // asked for and must leave no trace.
  EXPECT_EQ(document_text(k_two, Format::Json, true),
            R"([
  {
    "recommendation": "Use a matcher",
    "diff": "@@ -1,2 +1,2 @@\n-old\n+new\n"
  },
  {
    "recommendation": null,
    "diff": null
  }
]
)");
}

TEST(ReviewOutput, TomlDocumentLeavesOutAbsentMembers) {
  // TOML has no null, so absent members are omitted. An entry with neither member still gets its
  // table header, which keeps the number of tables equal to the number of recommendations.
  const RefineOutput output = {{
      {"Use \"like\"", "-a\n+b\n"},
      {std::nullopt, "+c"},
      {std::nullopt, std::nullopt},
  }};
  EXPECT_EQ(document_text(output, Format::Toml, false),
            R"([[recommendations]]
recommendation = "Use \"like\""
diff = "-a\n+b\n"

[[recommendations]]
diff = "+c"

[[recommendations]]

)");
}

// Bidirectional and C1 controls from the service reach no terminal raw.
TEST(ReviewOutput, JsonAndTomlEscapeC1AndBidiControls) {
  // The bytes c2 9b are U+009B in UTF-8, the one-character form of ESC [. The literal is split
  // because \x9b followed directly by 1 would be read as one longer hex escape.
  const RefineOutput output = {{{"Rename \u202Est.ts",
                                 "+\xc2\x9b"
                                 "1m"}}};
  auto json = document_text(output, Format::Json, false);
  EXPECT_NE(json.find(R"("recommendation": "Rename \u202est.ts",)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("diff": "+\u009b1m")"), std::string::npos) << json;
  auto toml = document_text(output, Format::Toml, false);
  EXPECT_NE(toml.find(R"(recommendation = "Rename \u202est.ts")"), std::string::npos) << toml;
  EXPECT_NE(toml.find(R"(diff = "+\u009b1m")"), std::string::npos) << toml;
}

TEST(ReviewOutput, TomlFailureSuggestsOtherFormats) {
  // The byte ff cannot occur in UTF-8, which TOML requires. The first member is valid, so the
  // message must name `diff`.
  const RefineOutput output = {{{"ok", "bad \xff byte"}}};
  EXPECT_EQ(test::error_chain_of([&] { document_text(output, Format::Toml, true); }),
            (std::vector<std::string>{
                "\u274C Failed to serialize recommendations to TOML: `diff` is not valid UTF-8",
                "\U0001F449 Try using '--format human' or '--format json' instead."}));
}

TEST(ReviewOutput, NoticesAndColourChoice) {
  EXPECT_EQ(feedback_notice(), std::string("\U0001F4DD We'd love your feedback! Share your "
                                           "thoughts here - <") +
                                   std::string(k_feedback_link) + ">\n");
  EXPECT_EQ(k_language_notice,
            "\xE2\x84\xB9\xEF\xB8\x8F  Note: The 'review' command currently supports only "
            "JavaScript/TypeScript and Java Pact tests.\n");

  // Colour is on without settings, with settings that choose nothing, and for Auto; Never alone
  // turns it off.
  auto config = ::corvane_ai::config::default_config();
  EXPECT_TRUE(uses_color(config));
  config.settings = ::corvane_ai::config::GlobalSettings{};
  EXPECT_TRUE(uses_color(config));
  for (auto choice :
       {types::ColorChoice::Auto, types::ColorChoice::Always, types::ColorChoice::Never}) {
    config.settings->color = choice;
    EXPECT_EQ(uses_color(config), choice != types::ColorChoice::Never);
  }
}

}  // namespace
}  // namespace corvane_ai::commands::review
