#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::version {

struct VersionArgs {};

// The `version` subcommand: "corvane-ai " and the version display.
void run(const VersionArgs& args, const config::Config& config);

}  // namespace corvane_ai::version
