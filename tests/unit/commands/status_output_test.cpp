/*
 * Pins the text entitlements_text gives in human, JSON and TOML form, and the thresholds by which
 * credit_color picks a colour. Most tests start from sample(), change a field or two and compare
 * all or part of the result. entitlements_text takes no colour flag, so tests that care about the
 * wording alone pass the human form through terminal::strip_escapes first. The last tests cover
 * control characters in names and a count too large for TOML.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/status/output.hpp"
#include "support/errors.hpp"
#include "terminal/printer.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::commands::status {
namespace {

using service::models::AiCredits;
using service::models::Entitlements;

constexpr std::string_view k_red = "\x1b[31m";
constexpr std::string_view k_green = "\x1b[32m";
constexpr std::string_view k_yellow = "\x1b[33m";

// The two flags differ, so swapping them would show, and the permissions are not in alphabetical
// order, so sorting them would show too.
Entitlements sample() {
  return {
      .organization_entitlements = {.name = "Acme",
                                    .plan_ai_enabled = true,
                                    .preferences_ai_enabled = false,
                                    .ai_credits = {.total = 100, .used = 10, .remaining = 90}},
      .user_entitlements = {{"ai:use", "ai:admin", "ai:review"}},
  };
}

TEST(StatusOutput, HumanWithColours) {
  EXPECT_EQ(entitlements_text(sample(), OutputFormat::Human),
            "Organization: Acme\n"
            "AI enabled (plan): \x1b[32mtrue\x1b[39m\n"
            "AI enabled (system preferences): \x1b[31mfalse\x1b[39m\n"
            "AI credits: \x1b[32m10\x1b[39m / 100 (\x1b[32m90\x1b[39m remaining)\n"
            "User AI permissions:\n"
            "  - ai:use\n"
            "  - ai:admin\n"
            "  - ai:review\n");
}

TEST(StatusOutput, HumanWithoutColoursAndNoPermissions) {
  auto entitlements = sample();
  entitlements.organization_entitlements.plan_ai_enabled = false;
  // With no permissions, "None" stands on the label's own line instead of a list below it.
  entitlements.user_entitlements.ai_permissions.clear();
  auto text = entitlements_text(entitlements, OutputFormat::Human);
  EXPECT_EQ(terminal::strip_escapes(text),
            "Organization: Acme\n"
            "AI enabled (plan): false\n"
            "AI enabled (system preferences): false\n"
            "AI credits: 10 / 100 (90 remaining)\n"
            "User AI permissions: None\n");
  // Stripping hides the colour, so the raw text is checked again for the red "None".
  EXPECT_TRUE(text.ends_with("User AI permissions: \x1b[31mNone\x1b[39m\n")) << text;
}

TEST(StatusOutput, CreditColourBoundaries) {
  // Total is unsigned and remaining signed, so a cast either way would mislead: the largest total
  // would become -1, and a negative remainder a huge positive number that looks green.
  constexpr auto k_max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto k_signed_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::uint64_t total;
    std::int64_t remaining;
    std::string_view color;
  };
  // The cases fit this order of checks: red when nothing is left or remaining is below total / 5,
  // yellow when below total / 2, otherwise green, with integer division. For 100 the limits are 20
  // and 50, and a value equal to a limit takes the better colour. For the largest total, half
  // rounds down to exactly the signed maximum, so that is green and one less is yellow.
  const std::vector<Case> cases = {
      {100, 0, k_red},
      {100, 19, k_red},
      {100, 20, k_yellow},
      {100, 49, k_yellow},
      {100, 50, k_green},
      {100, 100, k_green},
      {100, -1, k_red},
      {0, 0, k_red},
      {0, 5, k_green},
      {0, -5, k_red},
      {4, 0, k_red},    // 4 / 5 is 0, but nothing left is red
      {9, 4, k_green},  // 9 / 2 rounds down to 4: not below
      {9, 3, k_yellow},
      {9, 1, k_yellow},  // 9 / 5 is 1
      // Totals beyond the signed range still compare as numbers.
      {k_max, k_signed_max, k_green},
      {k_max, k_signed_max - 1, k_yellow},
      {k_max, std::int64_t(k_max / 5), k_yellow},
      {k_max, std::int64_t(k_max / 5) - 1, k_red},
      {k_max, std::numeric_limits<std::int64_t>::min(), k_red},
  };
  for (const auto& c : cases) {
    // `used` stays 0 even where the numbers do not add up: the expected colour follows from total
    // and remaining.
    EXPECT_EQ(credit_color({.total = c.total, .used = 0, .remaining = c.remaining}), c.color)
        << c.total << " " << c.remaining;
  }
  // The one colour serves both counts on the credit line.
  auto entitlements = sample();
  // 19 is below 100 / 5 = 20, so both 81 and 19 turn red, while the total stays uncoloured.
  entitlements.organization_entitlements.ai_credits = {.total = 100, .used = 81, .remaining = 19};
  EXPECT_NE(entitlements_text(entitlements, OutputFormat::Human)
                .find("AI credits: \x1b[31m81\x1b[39m / 100 (\x1b[31m19\x1b[39m remaining)\n"),
            std::string::npos);
}

TEST(StatusOutput, JsonAndTomlEndWithALineBreakAndCarryNoColour) {
  EXPECT_EQ(entitlements_text(sample(), OutputFormat::Json), R"({
  "organization-entitlements": {
    "name": "Acme",
    "plan-ai-enabled": true,
    "preferences-ai-enabled": false,
    "ai-credits": {
      "total": 100,
      "used": 10,
      "remaining": 90
    }
  },
  "user-entitlements": {
    "ai-permissions": [
      "ai:use",
      "ai:admin",
      "ai:review"
    ]
  }
}
)");
  // The plain keys come before the nested ai-credits table because in TOML a key belongs to the
  // last header above it.
  EXPECT_EQ(entitlements_text(sample(), OutputFormat::Toml), R"([organization-entitlements]
name = "Acme"
plan-ai-enabled = true
preferences-ai-enabled = false

[organization-entitlements.ai-credits]
total = 100
used = 10
remaining = 90

[user-entitlements]
ai-permissions = ["ai:use", "ai:admin", "ai:review"]

)");
}

// Names from the service cannot forge a line of the listing.
TEST(StatusOutput, ANameWithALineBreakStaysOnItsLine) {
  auto entitlements = sample();
  entitlements.organization_entitlements.name = "Acme\nAI credits: 0 / 0";
  // Printed raw, this single permission would look like two list items.
  entitlements.user_entitlements.ai_permissions = {"ai:use\n  - ai:admin"};
  auto text = terminal::strip_escapes(entitlements_text(entitlements, OutputFormat::Human));
  // The break is shown as the four characters \x0a, which are ordinary text and so survive
  // strip_escapes.
  EXPECT_TRUE(text.starts_with("Organization: Acme\\x0aAI credits: 0 / 0\nAI enabled")) << text;
  EXPECT_TRUE(text.ends_with("User AI permissions:\n  - ai:use\\x0a  - ai:admin\n")) << text;
}

// The same values, written in bytes a terminal cannot act on.
TEST(StatusOutput, JsonAndTomlEscapeC1AndBidiControls) {
  auto entitlements = sample();
  const std::string name =
      "Acme\xc2\x9b"
      "2J\u202Egro";
  entitlements.organization_entitlements.name = name;
  auto json = entitlements_text(entitlements, OutputFormat::Json);
  EXPECT_NE(json.find(R"("name": "Acme\u009b2J\u202egro",)"), std::string::npos) << json;
  // Reading the document back must give the original name: only its spelling in the output
  // changes.
  EXPECT_EQ(nlohmann::json::parse(json)["organization-entitlements"]["name"], name);
  auto toml = entitlements_text(entitlements, OutputFormat::Toml);
  EXPECT_NE(toml.find(R"(name = "Acme\u009b2J\u202egro")"), std::string::npos) << toml;
  EXPECT_EQ(text::toml_text::parse(toml)["organization-entitlements"]["name"].value<std::string>(),
            name);
}

TEST(StatusOutput, CountsBeyondTomlIntegersFailOnlyInToml) {
  auto entitlements = sample();
  // The TOML integer range is signed 64-bit and ends at 9223372036854775807, about half of this
  // value. The error names the key and the number, while JSON and the human form print it in full.
  entitlements.organization_entitlements.ai_credits.total =
      std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(test::error_of([&] { entitlements_text(entitlements, OutputFormat::Toml); }),
            "`total` is out of range for a TOML integer: 18446744073709551615");
  EXPECT_NE(entitlements_text(entitlements, OutputFormat::Json).find("18446744073709551615"),
            std::string::npos);
  EXPECT_NE(entitlements_text(entitlements, OutputFormat::Human).find("/ 18446744073709551615 ("),
            std::string::npos);
}

}  // namespace
}  // namespace corvane_ai::commands::status
