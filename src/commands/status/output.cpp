/*
 * Turns one entitlements record into the text the status command prints. entitlements_text picks
 * the form: coloured lines for people, JSON or TOML for programs. The human form passes service
 * texts through terminal_safe_line and takes its credit colour from credit_color, while the TOML
 * form sends texts and unsigned counts through helpers that throw. Each form is returned as one
 * whole string, so a throw leaves no partial text.
 */
#include "commands/status/output.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error.hpp"
#include "terminal/terminal_style.hpp"
#include "text/toml_text.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::commands::status {

namespace {

using service::models::Entitlements;

// TOML integers are signed 64-bit and its texts UTF-8: anything else cannot be
// written at all.
std::uint64_t toml_integer(std::uint64_t value, std::string_view key) {
  // The largest value that passes is 9223372036854775807; one more throws, with the key and the
  // count in the message.
  if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    throw Error(fmt::format("`{}` is out of range for a TOML integer: {}", key, value));
  }
  return value;
}

std::string toml_string(std::string_view text, std::string_view key) {
  if (!text::is_valid_utf8(text)) throw Error(fmt::format("`{}` is not valid UTF-8", key));
  return text::toml_text::basic_string(text);
}

// Closes with k_default_foreground so that the colour ends with this value and does not run into
// the rest of the line.
std::string colored(std::string_view color, const auto& value) {
  return fmt::format("{}{}{}", color, value, terminal::k_default_foreground);
}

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
  // An empty list puts a red None on the same line instead of a heading with no entries below it.
  if (permissions.empty())
    return out + fmt::format("User AI permissions: {}\n", colored(terminal::k_red, "None"));
  out += "User AI permissions:\n";
  for (const auto& permission : permissions)
    out += fmt::format("  - {}\n", text::terminal_safe_line(permission));
  return out;
}

}  // namespace

std::string entitlements_json(const Entitlements& entitlements) {
  const auto& organization = entitlements.organization_entitlements;
  const auto& credits = organization.ai_credits;
  // ordered_json keeps the keys as written here, where plain json would sort them. Braces holding
  // only pairs that start with a string become objects.
  nlohmann::ordered_json value = {
      {"organization-entitlements",
       {
           {"name", organization.name},
           {"plan-ai-enabled", organization.plan_ai_enabled},
           {"preferences-ai-enabled", organization.preferences_ai_enabled},
           {"ai-credits",
            {{"total", credits.total}, {"used", credits.used}, {"remaining", credits.remaining}}},
       }},
      {"user-entitlements", {{"ai-permissions", entitlements.user_entitlements.ai_permissions}}},
  };
  // Every text here passed the reply reader, so it is valid UTF-8.
  return text::unicode_escaped(value.dump(2), text::EscapeSyntax::Json);
}

std::string entitlements_toml(const Entitlements& entitlements) {
  const auto& organization = entitlements.organization_entitlements;
  const auto& credits = organization.ai_credits;
  std::string permissions;
  for (const auto& permission : entitlements.user_entitlements.ai_permissions) {
    // The separator goes before each element but the first, told by the text still being empty.
    // With no permissions the array is written as `[]`.
    permissions += (permissions.empty() ? "" : ", ") + toml_string(permission, "ai-permissions");
  }
  // fmt writes booleans as true and false, which are also TOML's words. remaining is signed, so it
  // needs no toml_integer check.
  return fmt::format(
      "[organization-entitlements]\n"
      "name = {}\n"
      "plan-ai-enabled = {}\n"
      "preferences-ai-enabled = {}\n"
      "\n"
      "[organization-entitlements.ai-credits]\n"
      "total = {}\n"
      "used = {}\n"
      "remaining = {}\n"
      "\n"
      "[user-entitlements]\n"
      "ai-permissions = [{}]\n",
      toml_string(organization.name, "name"), organization.plan_ai_enabled,
      organization.preferences_ai_enabled, toml_integer(credits.total, "total"),
      toml_integer(credits.used, "used"), credits.remaining, permissions);
}

// Integer division sets the limits: with total 1000, 199 left is red, 200 to 499 yellow and 500
// green. With total 3 a fifth is 0, so only zero or a negative count is red.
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
      return entitlements_json(entitlements) + "\n";
    case OutputFormat::Toml:
      return entitlements_toml(entitlements) + "\n";
  }
  // Reached only when format holds none of the values listed above.
  return {};
}

}  // namespace corvane_ai::commands::status
