#include "printer/color.hpp"

#include <unistd.h>

#include "util/common.hpp"

namespace corvane_ai::printer {

bool color_enabled(int fd) {
  using util::env_var;
  if (auto no_color = env_var("NO_COLOR"); no_color && !no_color->empty()) return false;
  if (auto force = env_var("CLICOLOR_FORCE"); force && !force->empty()) return true;
  auto clicolor = env_var("CLICOLOR");
  if (clicolor == "0") return false;
  if (!isatty(fd)) return false;
  auto term = env_var("TERM");
  if (term != "dumb") return true;
  return clicolor.has_value() || env_var("CI").has_value();
}

}  // namespace corvane_ai::printer
