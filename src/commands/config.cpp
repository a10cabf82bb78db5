/*
 * Hands `config` straight to not_available, reading neither arguments nor configuration.
 */
#include "commands/config.hpp"

#include "commands/common.hpp"

namespace corvane_ai::commands::config {

void run(const ConfigArgs&, const ::corvane_ai::config::Config&) { not_available("config"); }

}  // namespace corvane_ai::commands::config
