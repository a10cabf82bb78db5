#include "version/command.hpp"

#include "config/config.hpp"
#include "printer/printer.hpp"
#include "version/version.hpp"

namespace corvane_ai::version {

void run_command(const config::Config& config) {
  printer::Printer(config).print("corvane-ai {}\n", display(current_version()));
}

}  // namespace corvane_ai::version
