#include "version/command.hpp"

#include "config/config.hpp"
#include "printer/printer.hpp"
#include "version/version.hpp"

namespace corvane_ai::version {

void run(const VersionArgs&, const config::Config& config) {
  printer::Printer(config.settings).print("corvane-ai {}\n", display(current_version()));
}

}  // namespace corvane_ai::version
