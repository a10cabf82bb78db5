#pragma once

#include <string>

#include "service/models.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"
#include "types/output_format.hpp"

namespace corvane_ai::commands {

using types::OutputFormat;

// How a command that worked ended: plainly, or having found what the user
// asked it to fail on (`review --fail-on-findings`), which the entry point
// tells by an exit status of its own.
enum class Outcome { Done, Findings };

// The request of a dry run as the service would receive it, laid out for
// reading: the same JSON value, with what a terminal would act on escaped.
template <typename Input>
std::string dry_run_text(const Input& input) {
  return text::unicode_escaped(text::indent_json(service::models::write_json(input)),
                               text::EscapeSyntax::Json) +
         "\n";
}

}  // namespace corvane_ai::commands
