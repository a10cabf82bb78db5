/*
 * Prints the program's own version, with its build details, as one line.
 */
#include "version/command.hpp"

#include "version/version.hpp"

namespace corvane_ai::version {

void run(const VersionArgs&, const terminal::Printer& printer) {
  printer.print("corvane-ai {}\n", display(current_version()));
}

}  // namespace corvane_ai::version
