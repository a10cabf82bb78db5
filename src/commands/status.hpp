#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::commands::status {

struct StatusArgs {};

void run(const StatusArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::status
