#pragma once

namespace corvane_ai::commands {

// The --format choice of the commands that print structured results.
enum class OutputFormat { Human, Json, Toml };

}  // namespace corvane_ai::commands
