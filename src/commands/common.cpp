/*
 * Refuses a command this build lacks by throwing an Error that names it.
 */
#include "commands/common.hpp"

#include <fmt/format.h>

#include "error.hpp"

namespace corvane_ai::commands {

void not_available(std::string_view command) {
  throw Error(fmt::format("The {} command is not available yet in this build", command));
}

}  // namespace corvane_ai::commands
