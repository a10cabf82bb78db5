#include "commands/status.hpp"

#include "cli/grammar.hpp"

// `status` takes no options of its own.
namespace corvane_ai::cli {

Convert define_status(Grammar&, CLI::App&) {
  return [](const Grammar&, const CLI::App&) -> Command { return commands::status::StatusArgs{}; };
}

}  // namespace corvane_ai::cli
