/*
 * Copies the shared table of language names into a new vector of strings.
 */
#include "commands/grammar.hpp"

#include "types/file_input.hpp"

namespace corvane_ai::commands {

std::vector<std::string> language_names() {
  return {types::k_language_names.begin(), types::k_language_names.end()};
}

}  // namespace corvane_ai::commands
