#pragma once

#include "grammar/completion.hpp"
#include "grammar/matches.hpp"
#include "grammar/parse.hpp"
#include "grammar/rows.hpp"
#include "terminal/printer.hpp"

// `completion`: print the completion script of a shell, made from the whole
// grammar, which the entry point holds and hands over.
namespace corvane_ai::commands::completion {

struct CompletionArgs {
  grammar::Shell shell = grammar::Shell::Bash;
};

extern const grammar::CommandRow k_command;
CompletionArgs arguments(const grammar::Matches& matches);

void run(const CompletionArgs& args, const grammar::Program& program,
         const terminal::Printer& printer);

}  // namespace corvane_ai::commands::completion
