/*
 * Runs the git program found on PATH, with fixed settings placed before the subcommand, where git
 * expects -c options.
 */
#include "support/git.hpp"

namespace corvane_ai::test {

RunResult run_git(std::vector<std::string> args, const RunOptions& options) {
  args.insert(args.begin(), {find_program("git"), "-c", "user.name=t", "-c", "user.email=t@t", "-c",
                             "commit.gpgsign=false", "-c", "init.defaultBranch=main"});
  return run_process(args, options);
}

}  // namespace corvane_ai::test
