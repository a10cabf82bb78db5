#pragma once

#include "app/context.hpp"
#include "commands/common.hpp"
#include "grammar/matches.hpp"
#include "grammar/rows.hpp"

namespace corvane_ai::commands::status {

struct StatusArgs {
  OutputFormat format = OutputFormat::Human;
};

// The command's rows.
extern const grammar::CommandRow k_command;
// Its arguments from what the grammar matched. Throws a grammar::UsageError.
StatusArgs arguments(const grammar::Matches& matches);

// Prints what the service reports about AI access and credits. Throws an Error.
void run(const StatusArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::status
