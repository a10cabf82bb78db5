#pragma once

#include <string>

#include "service/models.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"
#include "types/output_format.hpp"

namespace corvane_ai::commands {

using types::OutputFormat;

// The request of a dry run as the service would receive it, laid out for
// reading: the same JSON value, with what a terminal would act on escaped.
template <typename Input>
std::string dry_run_text(const Input& input) {
  return text::unicode_escaped(text::indent_json(service::models::write_json(input)),
                               text::EscapeSyntax::Json) +
         "\n";
}

}  // namespace corvane_ai::commands
