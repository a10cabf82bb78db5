#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "commands/common.hpp"
#include "commands/review/output.hpp"
#include "grammar/matches.hpp"
#include "grammar/rows.hpp"
#include "inputs/inputs.hpp"

namespace corvane_ai::commands::review {

struct ReviewArgs {
  std::filesystem::path test;  // the Pact test file, "@" prefix already removed
  std::vector<inputs::InputStream> code;
  Format format = Format::Human;
  bool apply = false;
  // With --apply: show the rewrite as a diff instead of writing it.
  bool diff = false;
  bool allow_no_vcs = false;
  bool allow_dirty = false;
  bool allow_staged = false;
  std::optional<std::string> language;
  // Print the request instead of sending it.
  bool dry_run = false;
  // End with Outcome::Findings when a recommendation was left unapplied.
  bool fail_on_findings = false;
};

// The command's rows.
extern const grammar::CommandRow k_command;
// Its arguments from what the grammar matched. Throws a grammar::UsageError.
ReviewArgs arguments(const grammar::Matches& matches);

// Reviews the test file and prints the recommendations; with --apply has the
// service rewrite the file, after making sure Git holds a copy of it, and
// with --diff too shows the rewrite instead of writing it. Findings, with
// --fail-on-findings, when a recommendation was not applied.
Outcome run(const ReviewArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::review
