#pragma once

namespace corvane_ai::types {

// The --format choice of the commands that print records.
enum class OutputFormat { Human, Json, Toml };

}  // namespace corvane_ai::types
