#pragma once

#include <string>
#include <vector>

#include "support/process.hpp"

namespace corvane_ai::test {

// Runs `git ARGS` in `options.cwd` as a user named t with no signing and
// "main" as the first branch. On Windows, whose tests run under Wine and Wine
// does not wait for the Unix git program, libgit2 does the same for the
// commands the tests use: init [--bare], add [--] PATHSPEC..., rm --cached
// PATH..., config NAME VALUE and commit -m MESSAGE, each with -q allowed.
RunResult run_git(std::vector<std::string> args, const RunOptions& options);

}  // namespace corvane_ai::test
