#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::commands::config {

struct ConfigArgs {};

void run(const ConfigArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::config
