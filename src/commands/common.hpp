#pragma once

#include <string_view>

#include "types/output_format.hpp"

namespace corvane_ai::commands {

using types::OutputFormat;

// Ends a command whose implementation has not landed yet.
[[noreturn]] void not_available(std::string_view command);

}  // namespace corvane_ai::commands
