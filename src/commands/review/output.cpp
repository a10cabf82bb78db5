/*
 * Builds the texts of a review as strings and leaves the printing to the caller. document_text
 * selects the form: human, JSON and TOML are made here, while SARIF and GitHub come from the
 * findings functions, the two that use the file's location. The caller decides on colour once,
 * through uses_color, and passes it down as a bool. Diff lines are escaped for the terminal before
 * colour codes are added, since escaping afterwards would act on those codes too.
 */
#include "commands/review/output.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "commands/review/findings.hpp"
#include "config/config.hpp"
#include "error.hpp"
#include "terminal/terminal_style.hpp"
#include "text/toml_text.hpp"
#include "text/utf8.hpp"
#include "types/settings.hpp"

namespace corvane_ai::commands::review {

namespace {

using service::models::RefineOutput;
using service::models::RefineRecommendation;

constexpr std::string_view k_title = "Review";

// Ends by restoring the default foreground, not with a full reset, so that bold set around the
// text stays on until bold_colored resets it.
std::string colored(std::string_view color, std::string_view text) {
  return fmt::format("{}{}{}", color, text, terminal::k_default_foreground);
}

std::string bold_colored(std::string_view color, std::string_view text) {
  return fmt::format("{}{}{}", terminal::k_bold, colored(color, text), terminal::k_reset);
}

std::string heading(std::size_t count, bool color) {
  std::string out = "\n";
  if (count == 0) {
    auto line = fmt::format("{} Completed - \u2705 No recommendations found. Looks good!", k_title);
    out += color ? bold_colored(terminal::k_green, line) : line;
    return out + "\n";
  }
  auto line = fmt::format("\U0001F50D {} Completed - {} recommendation{} found:", k_title, count,
                          count == 1 ? "" : "s");
  out += color ? bold_colored(terminal::k_yellow, line) : line;
  // The second line break leaves an empty line before the first recommendation.
  return out + "\n\n";
}

// The file headers "+++ b/a.ts" and "--- a/a.ts" are excluded from green and red and fall through
// to grey, like context lines.
std::string diff_line(std::string_view line) {
  if (line.starts_with("@@")) return bold_colored(terminal::k_yellow, line);
  if (line.starts_with('+') && !line.starts_with("+++")) return colored(terminal::k_green, line);
  if (line.starts_with('-') && !line.starts_with("---")) return colored(terminal::k_red, line);
  return colored(terminal::k_grey, line);
}

std::string human(const RefineOutput& output, bool color) {
  auto label = [&](std::string_view text) {
    return color ? colored(terminal::k_blue, text) : std::string(text);
  };
  std::string out;
  for (std::size_t i = 0; i < output.recommendations.size(); ++i) {
    const auto& item = output.recommendations[i];
    // The number line stays bold even without colours.
    out += fmt::format("{}Recommendation {}:{}\n", terminal::k_bold, i + 1, terminal::k_reset);
    out += fmt::format(
        "  {} {}\n", label("\U0001F4A1 Suggestion:"),
        text::terminal_safe(item.recommendation.value_or("<No recommendation available>")));
    out += fmt::format("  {}\n", label("\U0001F9E9  Diff:"));
    // diff_text already ends each line, so the added break is an empty line between
    // recommendations. The placeholder takes the same path and becomes one grey line when
    // coloured.
    out += diff_text(item.diff.value_or("<No diff available>"), color) + '\n';
  }
  return out;
}

std::string json(const RefineOutput& output) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : output.recommendations) {
    // An absent text becomes null, so both keys are present in each object.
    list.push_back({{"recommendation",
                     item.recommendation ? nlohmann::ordered_json(*item.recommendation) : nullptr},
                    {"diff", item.diff ? nlohmann::ordered_json(*item.diff) : nullptr}});
  }
  // The replace handler turns ill-formed UTF-8 into U+FFFD, where the default one would throw.
  return text::unicode_escaped(
             list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
             text::EscapeSyntax::Json) +
         "\n";
}

std::string toml(const RefineOutput& output) {
  // An empty array of the same name: a reader finds the key either way.
  if (output.recommendations.empty()) return "recommendations = []\n";
  std::string out;
  auto member = [&](std::string_view key, const std::optional<std::string>& value) {
    // TOML has no null, so an absent text leaves its key out.
    if (!value) return;
    if (!text::is_valid_utf8(*value)) {
      // The tip is a link of its own: every link is shown on one line.
      throw Error(
          fmt::format("\u274C Failed to serialize recommendations to TOML: `{}` is not valid UTF-8",
                      key),
          Error("\U0001F449 Try using '--format human' or '--format json' instead."));
    }
    out += fmt::format("{} = {}\n", key, text::toml_text::basic_string(*value));
  };
  for (const auto& item : output.recommendations) {
    out += out.empty() ? "[[recommendations]]\n" : "\n[[recommendations]]\n";
    member("recommendation", item.recommendation);
    member("diff", item.diff);
  }
  return out + "\n";
}

}  // namespace

// The views point into `text`, which must outlive them. A "\r" is dropped only before "\n":
// "a\r\nb\r" gives "a" and "b\r". Empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack a break; npos + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string feedback_notice() {
  return fmt::format("\U0001F4DD We'd love your feedback! Share your thoughts here - <{}>\n",
                     k_feedback_link);
}

// Missing settings count as colour allowed.
bool uses_color(const ::corvane_ai::config::Config& config) {
  return !(config.settings && config.settings->color == types::ColorChoice::Never);
}

std::string diff_text(std::string_view diff, bool color) {
  std::string out;
  for (auto line : lines_of(diff)) {
    auto safe = text::terminal_safe(line);
    out += color ? diff_line(safe) : safe;
    out += '\n';
  }
  return out;
}

std::string heading_text(const RefineOutput& output, bool color) {
  return heading(output.recommendations.size(), color);
}

std::string document_text(const RefineOutput& output, Format format, bool color,
                          const FindingFile& file) {
  switch (format) {
    case Format::Human:
      return human(output, color);
    case Format::Json:
      return json(output);
    case Format::Toml:
      return toml(output);
    case Format::Sarif:
      return sarif_text(output, file);
    case Format::Github:
      return github_text(output, file);
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return {};
}

}  // namespace corvane_ai::commands::review
