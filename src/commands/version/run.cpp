/*
 * Defines the `version` command's row and prints the program name with the current version's
 * display form on one line.
 */
#include "commands/version/version.hpp"
#include "version/version.hpp"

namespace corvane_ai::commands::version {

const grammar::CommandRow k_command{.name = "version", .about = "Version information"};

void run(const VersionArgs&, const terminal::Printer& printer) {
  using namespace corvane_ai::version;
  printer.print("corvane-ai {}\n", display(current_version()));
}

}  // namespace corvane_ai::commands::version
