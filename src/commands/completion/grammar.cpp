/*
 * Declares the `completion` command and its one positional argument, and turns a match into
 * CompletionArgs. The bind function in the shell row stores the choice when `arguments` collects
 * the level.
 */
#include "commands/bind.hpp"
#include "commands/completion/completion.hpp"

namespace corvane_ai::commands::completion {

namespace {

// The position in `choices` is cast straight to grammar::Shell, so both must keep the same order:
// `fish` is at index 2 and becomes the enumerator of value 2.
const grammar::OptionRow k_shell{
    .name = "SHELL",
    .kind = grammar::Kind::Positional,
    .help = "The shell to complete for: bash, zsh, fish or powershell",
    .choices = {{"bash", "Bash"}, {"zsh", "Zsh"}, {"fish", "fish"}, {"powershell", "PowerShell"}},
    .required = true,
    .bind = bind<&CompletionArgs::shell>};

}  // namespace

const grammar::CommandRow k_command{
    .name = "completion",
    .about = "Print a shell completion script",
    .long_about = {"Print a shell completion script",
                   "Print the completion script of bash, zsh, fish or PowerShell, made from this "
                   "program's own command line. Load it in the current shell with, for example, "
                   "`source <(corvane-ai completion bash)` or `corvane-ai completion powershell | "
                   "Out-String | Invoke-Expression`, or install it where the shell looks for "
                   "completions (for PowerShell, a line of that kind in $PROFILE)."},
    .options = {&k_shell},
    .listed = false};

CompletionArgs arguments(const grammar::Matches& matches) {
  // The result of chosen() is dereferenced unchecked, so call this only when `completion` was
  // matched.
  return collect<CompletionArgs>(*matches.chosen(k_command));
}

}  // namespace corvane_ai::commands::completion
