#pragma once

#include <string>

#include <toml++/toml.h>

#include "config/config.hpp"

namespace corvane_ai::config {

// The tables pact, broker and corvane as far as they are present, unset keys
// and derived members left out; toml++ keeps keys in ascending byte order.
toml::table to_toml(const Config& config);

// The configuration as a TOML document with tables and keys in the model's
// declaration order.
std::string to_toml_document(const Config& config);

}  // namespace corvane_ai::config
