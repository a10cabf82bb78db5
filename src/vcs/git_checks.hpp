#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane_ai::vcs::git_checks {

// Which of the safety checks the user lifted (--allow-no-vcs, --allow-dirty,
// --allow-staged).
struct Allowances {
  bool no_vcs = false;
  bool dirty = false;
  bool staged = false;
};

// Makes sure the file at `path` may be rewritten in place: it must be named
// directly (not through a symbolic link), be reached through no symbolic link
// that lies in a Git repository, lie outside every .git folder, outside the
// git and common directories of the repository found from its folder and in
// that repository's working tree, and, unless allowed, be tracked, match the
// index and have nothing staged. With --allow-no-vcs a file outside every
// repository may be rewritten too; the other refusals hold whatever is
// allowed.
// Returns the file's canonical path; otherwise throws an Error whose message
// says why, for a refusal the hint naming the flag that lifts it. Checks run
// in that order, so only the first problem is reported.
std::filesystem::path check_file(const std::filesystem::path& path, const Allowances& allow);

// Whether `file` (canonical) lies inside a .git folder or inside the Git
// directory of the repository found upward from its folder or from `folder`,
// wherever a .git file places that directory (a linked worktree's common
// directory included). Throws an Error when a repository is found but cannot
// be opened.
bool inside_git_directory(const std::filesystem::path& file, const std::filesystem::path& folder);

// The path of `file` (canonical) relative to the root of the working tree of
// the repository found upward from its folder, with forward slashes; none
// when no working tree holds it. Throws an Error when a repository is found
// but cannot be opened.
std::optional<std::string> path_in_working_tree(const std::filesystem::path& file);

}  // namespace corvane_ai::vcs::git_checks
