#pragma once

#include <optional>
#include <string>

namespace corvane_ai::util {

// The one accessor for environment variables: unset gives no value.
std::optional<std::string> env_var(const char* name);

}  // namespace corvane_ai::util
