#pragma once

#include <string>

#include "grammar/parse.hpp"

namespace corvane_ai::grammar {

enum class Shell { Bash, Zsh, Fish, PowerShell };

// The completion script of `shell` for the whole grammar of `program`.
std::string completion_script(const Program& program, Shell shell);

}  // namespace corvane_ai::grammar
