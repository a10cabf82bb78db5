#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::commands::generate {

struct GenerateArgs {};

void run(const GenerateArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::generate
