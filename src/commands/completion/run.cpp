/*
 * Generates the completion script for the requested shell and writes it to the printer.
 */
#include "commands/completion/completion.hpp"

namespace corvane_ai::commands::completion {

void run(const CompletionArgs& args, const grammar::Program& program,
         const terminal::Printer& printer) {
  printer.write(grammar::completion_script(program, args.shell));
}

}  // namespace corvane_ai::commands::completion
