#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::version {

// The `version` subcommand: "corvane-ai " and the version display.
void run_command(const config::Config& config);

}  // namespace corvane_ai::version
