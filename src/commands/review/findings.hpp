#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/review/output.hpp"
#include "service/models.hpp"

// The recommendations as findings on the reviewed file, in the forms CI
// services show beside the code: a SARIF log and GitHub's workflow commands.
namespace corvane_ai::commands::review {

// Where `test` lies for the findings; outside every working tree, `name`,
// the name the review sent (relative to the working directory when the file
// lies below it), or else `test` itself.
FindingFile finding_file(const std::filesystem::path& test, const std::optional<std::string>& name);

// The first line a unified diff changes in the file it applies to: its first
// hunk's old start moved past the hunk's leading context lines, for an
// insertion the line it comes before. None when no hunk header is read.
std::optional<std::uint32_t> first_changed_line(std::string_view diff);

// A SARIF 2.1.0 log of one run, one warning per recommendation, as JSON text
// with a final line break.
std::string sarif_text(const service::models::RefineOutput& output, const FindingFile& file);

// One ::warning command per recommendation, each on its own line.
std::string github_text(const service::models::RefineOutput& output, const FindingFile& file);

}  // namespace corvane_ai::commands::review
