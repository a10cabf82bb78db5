#pragma once

#include "terminal/printer.hpp"

namespace corvane_ai::version {

struct VersionArgs {};

// The `version` subcommand: "corvane-ai " and the version display. It sits
// below the service client, so it is handed its printer rather than the
// commands' context.
void run(const VersionArgs& args, const terminal::Printer& printer);

}  // namespace corvane_ai::version
