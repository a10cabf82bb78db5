#include "version/command.hpp"

#include <cstdio>

#include "config/config.hpp"
#include "version/version.hpp"

namespace corvane_ai::version {

void run_command(const config::Config& config) {
  bool quiet = config.settings && config.settings->output_level == config::OutputLevel::Quiet;
  if (quiet) return;
  auto line = "corvane-ai " + display(current_version()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace corvane_ai::version
