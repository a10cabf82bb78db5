#include "cli/grammar.hpp"
#include "version/command.hpp"

// `version` takes no options of its own.
namespace corvane_ai::cli {

Convert define_version(Grammar&, CLI::App&) {
  return [](const Grammar&, const CLI::App&) -> Command { return version::VersionArgs{}; };
}

}  // namespace corvane_ai::cli
