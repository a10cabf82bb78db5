#pragma once

namespace corvane_ai::printer {

// Whether ANSI escape sequences should reach the stream with this file
// descriptor, decided from NO_COLOR, CLICOLOR_FORCE, CLICOLOR, the terminal,
// TERM and CI, first match wins.
bool color_enabled(int fd);

}  // namespace corvane_ai::printer
