#pragma once

#include "types/output_format.hpp"

namespace corvane_ai::commands {

using types::OutputFormat;

}  // namespace corvane_ai::commands
