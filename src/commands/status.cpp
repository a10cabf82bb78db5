#include "commands/status.hpp"

#include "commands/common.hpp"

namespace corvane_ai::commands::status {

void run(const StatusArgs&, const ::corvane_ai::config::Config&) { not_available("status"); }

}  // namespace corvane_ai::commands::status
