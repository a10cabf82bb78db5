#pragma once

#include <string>
#include <string_view>

#include "commands/common.hpp"
#include "service/models.hpp"

// The texts the status command shows.
namespace corvane_ai::commands::status {

// The colour of the used and remaining credit counts, as an ANSI foreground
// sequence: red when little or nothing is left, yellow below half, green
// otherwise.
std::string_view credit_color(const service::models::AiCredits& credits);

// The entitlements in `format`, ending with a line break. The human form
// always carries its colour sequences; the standard-output stream decides
// whether they reach the terminal. Throws an Error when the record cannot be
// written as TOML, before anything could be printed.
std::string entitlements_text(const service::models::Entitlements& entitlements,
                              OutputFormat format);

// The output forms of the entitlements, with kebab-case keys in declared
// order: JSON pretty-printed with two-space indentation (no final line break)
// and a TOML document (ending with a line break), controls and the characters
// that hide or reorder text escaped (text::unicode_escaped). The TOML form throws
// an Error for a count above the signed 64-bit range or a text that is not
// UTF-8.
std::string entitlements_json(const service::models::Entitlements& entitlements);
std::string entitlements_toml(const service::models::Entitlements& entitlements);

}  // namespace corvane_ai::commands::status
