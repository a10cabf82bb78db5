#include "commands/status.hpp"

#include "client/api_client.hpp"
#include "commands/status_output.hpp"
#include "config/config.hpp"
#include "logging/logging.hpp"
#include "printer/printer.hpp"

namespace corvane_ai::commands::status {

void run(const StatusArgs& args, const config::Config& config) {
  logging::Span span(logging::Level::Info, "corvane_ai::commands::status", "status");
  printer::Printer printer(config.settings);
  client::ApiClient client(config);
  // The whole text is built first, so a record that cannot be encoded prints
  // nothing at all.
  printer.write(entitlements_text(client.entitlements(), args.format));
}

}  // namespace corvane_ai::commands::status
