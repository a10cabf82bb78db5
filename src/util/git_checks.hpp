#pragma once

#include <filesystem>

namespace corvane_ai::util::git_checks {

// Which of the safety checks the user lifted (--allow-no-vcs, --allow-dirty,
// --allow-staged).
struct Allowances {
  bool no_vcs = false;
  bool dirty = false;
  bool staged = false;
};

// Makes sure the file at `path` may be rewritten in place: it must lie in the
// working tree of a Git repository (always required) and, unless allowed, be
// tracked, match the index and have nothing staged. Returns normally when the
// file may be rewritten; otherwise throws an Error whose message says why,
// for a refusal the hint naming the flag that lifts it. Checks run in that
// order, so only the first problem is reported.
void check_file(const std::filesystem::path& path, const Allowances& allow);

}  // namespace corvane_ai::util::git_checks
