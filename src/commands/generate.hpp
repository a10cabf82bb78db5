/*
 * Holds the parsed command line of `generate` as plain data for run(). Options left out are empty
 * optionals or vectors, so run() can tell them from given ones.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "inputs/inputs.hpp"

namespace corvane_ai::config {
// A forward declaration is enough, since run() takes the configuration by reference.
struct Config;
}

namespace corvane_ai::commands::generate {

// The older, hidden subcommands: `request-response`, `openapi`, `client-code`.
struct RequestResponseArgs {
  inputs::InputStream request;
  inputs::InputStream response;
  std::string language;
  inputs::OutputStream output;
};

struct OpenApiArgs {
  inputs::InputStream spec;
  std::string endpoint;
  std::vector<inputs::InputStream> code;
  std::optional<std::string> language;
  inputs::OutputStream output;
};

struct ClientCodeArgs {
  std::vector<inputs::InputStream> code;
  std::optional<std::string> language;
  inputs::OutputStream output;
};

using Subcommand = std::variant<RequestResponseArgs, OpenApiArgs, ClientCodeArgs>;

// The top-level options and a subcommand's own arguments are kept apart: when `subcommand` is set,
// its struct carries separate inputs and its own output.
struct GenerateArgs {
  std::optional<inputs::OutputStream> output;
  std::optional<std::string> language;
  std::optional<inputs::InputStream> request;
  std::optional<inputs::InputStream> response;
  std::vector<inputs::InputStream> code;
  std::optional<inputs::InputStream> openapi;
  std::optional<std::string> endpoint;
  std::optional<inputs::InputStream> test_template;
  std::optional<std::string> instructions;  // already resolved from "@path"
  std::optional<Subcommand> subcommand;
};

void run(const GenerateArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::generate
