#pragma once

#include "commands/common.hpp"
#include "commands/context.hpp"

namespace corvane_ai::commands::status {

struct StatusArgs {
  OutputFormat format = OutputFormat::Human;
};

// Prints what the service reports about AI access and credits. Throws an Error.
void run(const StatusArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::status
