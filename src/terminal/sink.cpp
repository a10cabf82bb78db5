/*
 * Settles colour by a chain of early returns, so a check counts only when those above it decided
 * nothing.
 */
#include "terminal/sink.hpp"

namespace corvane_ai::terminal {

bool color_enabled(const system::Environment& env, bool terminal) {
  namespace names = system::env_names;
  if (auto no_color = env.get(names::k_no_color); no_color && !no_color->empty()) return false;
  if (auto force = env.get(names::k_clicolor_force); force && !force->empty()) return true;
  auto clicolor = env.get(names::k_clicolor);
  if (clicolor == "0") return false;
  if (!terminal) return false;
  // An unset TERM also differs from "dumb", so it allows colour.
  if (env.get(names::k_term) != "dumb") return true;
  return clicolor.has_value() || env.get(names::k_ci).has_value();
}

}  // namespace corvane_ai::terminal
