/*
 * Decides colour by early returns, so the order of the tests is their precedence.
 */
#include "printer/color.hpp"

#include "util/common.hpp"
#include "util/console.hpp"
#include "util/environment.hpp"

namespace corvane_ai::printer {

bool color_enabled(int fd) {
  using util::env_var;
  if (auto no_color = env_var(util::env_names::k_no_color); no_color && !no_color->empty())
    return false;
  if (auto force = env_var(util::env_names::k_clicolor_force); force && !force->empty())
    return true;
  auto clicolor = env_var(util::env_names::k_clicolor);
  if (clicolor == "0") return false;
  if (!util::is_terminal(fd)) return false;
  auto term = env_var(util::env_names::k_term);
  // An unset TERM differs from "dumb" too, so it gives true; a dumb terminal needs CLICOLOR or CI
  // set.
  if (term != "dumb") return true;
  return clicolor.has_value() || env_var(util::env_names::k_ci).has_value();
}

}  // namespace corvane_ai::printer
