/*
 * Builds the coloured, line-by-line text of an entitlements record and chooses between it and the
 * JSON and TOML forms. entitlements_text is the entry point; it formats the human form here and
 * hands the other two to entitlements_json and entitlements_toml. The human form colours used and
 * remaining alike, from a single credit_color result.
 */
#include "commands/status_output.hpp"

#include <utility>

#include <fmt/format.h>

#include "terminal/terminal_style.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::commands::status {

namespace {


using service::models::Entitlements;

std::string colored(std::string_view color, const auto& value) {
  return fmt::format("{}{}{}", color, value, terminal::k_default_foreground);
}

// The words are coloured as well as spelled out, so the value still reads without colour.
std::string flag(bool value) {
  return value ? colored(terminal::k_green, "true") : colored(terminal::k_red, "false");
}

std::string human(const Entitlements& entitlements) {
  const auto& organization = entitlements.organization_entitlements;
  const auto& credits = organization.ai_credits;
  auto color = credit_color(credits);
  auto out = fmt::format(
      "Organization: {}\n"
      "AI enabled (plan): {}\n"
      "AI enabled (system preferences): {}\n"
      "AI credits: {} / {} ({} remaining)\n",
      text::terminal_safe_line(organization.name), flag(organization.plan_ai_enabled),
      flag(organization.preferences_ai_enabled), colored(color, credits.used), credits.total,
      colored(color, credits.remaining));
  const auto& permissions = entitlements.user_entitlements.ai_permissions;
  // No permissions is shown as a red None, so the absence is stated and not left as a bare
  // heading.
  if (permissions.empty())
    return out + fmt::format("User AI permissions: {}\n", colored(terminal::k_red, "None"));
  out += "User AI permissions:\n";
  for (const auto& permission : permissions)
    out += fmt::format("  - {}\n", text::terminal_safe_line(permission));
  return out;
}

}  // namespace

// With total 50 the limits are 10 and 25: 9 left is red, 10 yellow, 24 yellow, 25 green. A total
// of 0 with 0 remaining is red through the explicit zero test.
std::string_view credit_color(const service::models::AiCredits& credits) {
  // remaining is signed and total unsigned: compare as numbers, so that a
  // negative remaining is below any quotient and totals above the signed
  // range still work.
  if (credits.remaining == 0 || std::cmp_less(credits.remaining, credits.total / 5))
    return terminal::k_red;
  if (std::cmp_less(credits.remaining, credits.total / 2)) return terminal::k_yellow;
  return terminal::k_green;
}

std::string entitlements_text(const Entitlements& entitlements, OutputFormat format) {
  switch (format) {
    case OutputFormat::Human:
      return human(entitlements);
    case OutputFormat::Json:
      return commands::status::entitlements_json(entitlements) + "\n";
    case OutputFormat::Toml:
      return commands::status::entitlements_toml(entitlements) + "\n";
  }
  return {};
}

}  // namespace corvane_ai::commands::status
