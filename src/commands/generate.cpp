/*
 * Passes the command straight to not_available(), using neither arguments nor configuration.
 */
#include "commands/generate.hpp"

#include "commands/common.hpp"

namespace corvane_ai::commands::generate {

void run(const GenerateArgs&, const ::corvane_ai::config::Config&) { not_available("generate"); }

}  // namespace corvane_ai::commands::generate
