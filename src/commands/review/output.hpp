#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/common.hpp"
#include "service/models.hpp"

namespace corvane_ai::config {
struct Config;
}

// The texts the review command shows. Every function returns the whole text
// so that nothing is printed when building it fails; the command writes it
// through its Printer, which drops it under --quiet.
namespace corvane_ai::commands::review {

// Where users send their opinion of the review feature.
inline constexpr std::string_view k_feedback_link = "https://corvane.link/ai-review-feedback";

// Logged at warning level whenever a review runs.
inline constexpr std::string_view k_beta_warning =
    "Code review is in beta. Please verify all recommendations before accepting changes";

// Printed before every review, whatever the file's language.
inline constexpr std::string_view k_language_notice =
    "\u2139\uFE0F  Note: The 'review' command currently supports only JavaScript/TypeScript and "
    "Java Pact tests.\n";

// What --format chooses, in the order of its row's choices.
enum class Format { Human, Json, Toml, Sarif, Github };

// Whether the format ties each recommendation to the reviewed file, so that
// it needs a FindingFile.
constexpr bool locates_findings(Format format) {
  return format == Format::Sarif || format == Format::Github;
}

// The reviewed file as the findings name it: its path with forward slashes,
// relative to its repository's working tree when it lies in one (`in_tree`),
// else relative to the working directory when below it, else absolute.
struct FindingFile {
  std::string path;
  bool in_tree = false;
};

// The lines of a diff or text: they end at "\n" or "\r\n", and a final line
// break adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text);

// The closing line asking for feedback, with its line break.
std::string feedback_notice();

// Whether review output is written with colours: always, unless --color
// never was given. Whether the colours reach the terminal is still the
// standard-output stream's decision.
bool uses_color(const ::corvane_ai::config::Config& config);

// The heading of a review's result: an empty line, then the completion line
// with the number of recommendations.
std::string heading_text(const service::models::RefineOutput& output, bool color);

// A unified diff for a terminal, as the human form shows a recommendation's:
// each line escaped for the terminal and, with `color`, coloured by its kind.
std::string diff_text(std::string_view diff, bool color);

// The recommendations in `format`, without the heading: the human text
// (nothing when there are none), the JSON array (`[]` when there are none),
// the TOML document (`recommendations = []` when there are none), the SARIF
// log or GitHub's workflow commands (none when there are none), the last two
// locating each recommendation in `file`. The human form follows the heading
// on standard output; the others are standard output's whole content, the
// heading going to standard error. The TOML form throws an Error when a text
// cannot be written as TOML.
std::string document_text(const service::models::RefineOutput& output, Format format, bool color,
                          const FindingFile& file = {});

}  // namespace corvane_ai::commands::review
