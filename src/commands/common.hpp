#pragma once

#include <string_view>

namespace corvane_ai::commands {

// Ends a command whose implementation has not landed yet.
[[noreturn]] void not_available(std::string_view command);

}  // namespace corvane_ai::commands
