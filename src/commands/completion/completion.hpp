#pragma once

#include "grammar/completion.hpp"
#include "grammar/matches.hpp"
#include "grammar/spec.hpp"

// `completion`: print the completion script of a shell, made from the whole
// grammar by the entry point, which holds it.
namespace corvane_ai::commands::completion {

struct CompletionArgs {
  grammar::Shell shell = grammar::Shell::Bash;
};

extern const grammar::CommandSpec k_command;
CompletionArgs arguments(const grammar::Matches& matches);

}  // namespace corvane_ai::commands::completion
