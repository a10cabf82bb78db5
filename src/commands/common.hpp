#pragma once

#include <string>

#include "client/models.hpp"
#include "types/output_format.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace corvane_ai::commands {

using types::OutputFormat;

// The request of a dry run as the service would receive it, laid out for
// reading: the same JSON value, with what a terminal would act on escaped.
template <typename Input>
std::string dry_run_text(const Input& input) {
  return util::unicode_escaped(util::indent_json(client::models::write_json(input)),
                               util::EscapeSyntax::Json) +
         "\n";
}

}  // namespace corvane_ai::commands
