#pragma once

#include "commands/common.hpp"

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::commands::status {

struct StatusArgs {
  OutputFormat format = OutputFormat::Human;
};

// Prints what the service reports about AI access and credits. Throws an Error.
void run(const StatusArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::status
