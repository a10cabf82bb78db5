#include "commands/status/output.hpp"
#include "commands/status/status.hpp"
#include "logging/logging.hpp"

namespace corvane_ai::commands::status {

void run(const StatusArgs& args, const Context& ctx) {
  logging::Span span(logging::Level::Info, "corvane_ai::commands::status", "status");
  auto printer = ctx.printer();
  auto client = ctx.client();
  // The whole text is built first, so a record that cannot be encoded prints
  // nothing at all.
  printer.write(entitlements_text(client.entitlements(), args.format));
}

}  // namespace corvane_ai::commands::status
