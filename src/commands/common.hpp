#pragma once

#include <string_view>

namespace corvane_ai::commands {

// The --format choice of the commands that print records.
enum class OutputFormat { Human, Json, Toml };

// Ends a command whose implementation has not landed yet.
[[noreturn]] void not_available(std::string_view command);

}  // namespace corvane_ai::commands
