#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/context.hpp"
#include "documents/operations.hpp"
#include "error.hpp"
#include "grammar/matches.hpp"
#include "grammar/rows.hpp"
#include "inputs/inputs.hpp"
#include "service/models.hpp"

namespace corvane_ai::commands::generate {

// An OpenAPI document given as an http(s) URL, downloaded when the command
// runs.
struct DocumentUrl {
  std::string url;
};

// Where an OpenAPI document comes from: a file or standard input opened while
// the command line was parsed, or a URL.
using OpenApiSource = std::variant<inputs::InputStream, DocumentUrl>;

// The older, hidden subcommands: `request-response`, `openapi`, `client-code`.
struct RequestResponseArgs {
  inputs::InputStream request;
  inputs::InputStream response;
  std::string language;
  inputs::OutputStream output;
};

struct OpenApiArgs {
  OpenApiSource spec;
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

struct GenerateArgs {
  std::optional<inputs::OutputStream> output;
  std::optional<std::string> language;
  std::optional<inputs::InputStream> request;
  std::optional<inputs::InputStream> response;
  std::vector<inputs::InputStream> code;
  std::optional<OpenApiSource> openapi;
  std::vector<std::string> endpoints;  // one but with out_dir
  std::optional<inputs::InputStream> test_template;
  std::optional<std::string> instructions;  // already resolved from "@path"
  std::optional<Subcommand> subcommand;
  // Print the request instead of sending it (not with a subcommand).
  bool dry_run = false;
  // Send only what the selected operations need of the document.
  bool prune = false;

  // One test per selected operation, each into its own file of this folder.
  std::optional<std::filesystem::path> out_dir;
  bool plan = false;  // say what a batch would do, and do nothing
  std::optional<std::uint64_t> max_credits;
  unsigned jobs = 4;      // at once
  bool force = false;     // regenerate files that are up to date or edited by hand
  bool no_prune = false;  // send each job the whole document
};

// The command's rows.
extern const grammar::CommandRow k_command;
// Its arguments from what the grammar matched. Throws a grammar::UsageError.
GenerateArgs arguments(const grammar::Matches& matches);

// The document as errors name it: the path as given, or the URL without
// credentials.
std::string document_name(const OpenApiSource& source);
// The document as compact JSON, read or downloaded. Throws an Error.
std::string read_openapi(const OpenApiSource& document, const Context& ctx);
// The template and instructions a request carries: the options', else the
// configuration's.
std::optional<types::FileInput> test_template(const GenerateArgs& args, const Context& ctx);
std::optional<std::string> instructions(const GenerateArgs& args, const Context& ctx);

// Why no operation of the document answers `matcher` (the `endpoint` the
// user wrote), and what does: the nearest paths or operation ids.
Error no_operation(const std::vector<documents::Operation>& operations,
                   const service::models::EndpointMatcher& matcher, const std::string& name,
                   const std::string& endpoint);

// "Wrote FILE (LANGUAGE)" and a line break: the language the service says it
// wrote the test in, else the one asked for, by the tool's name for it.
std::string written_line(const std::string& file, const service::models::GenerationOutput& output,
                         const std::optional<std::string>& asked);

// A batch over the document's operations (args.out_dir set).
void run_batch(const GenerateArgs& args, const Context& ctx);

// One generation: the request for the service and where its result goes.
struct Job {
  service::models::GenerationInput input;
  inputs::OutputStream output;
};

// Reads every input (downloading a document URL) and builds the request the
// way `run` sends it, checking the options in a fixed order. The template and
// instructions come from the options, else from the configuration (never for
// a subcommand). Without a language from the options or from any file sent,
// the output's file name gives one; a language the client does not know, or
// one the output's name contradicts, is warned about and sent as given.
// Throws an Error for the first problem found.
Job build_job(const GenerateArgs& args, const Context& ctx);

// Builds the job, runs it on the service behind a progress spinner and writes
// the generated code exactly as received. With `dry_run` the request is
// printed as JSON instead, and no client is built. Throws an Error, or a
// grammar::UsageError first when the options of `generate` itself give
// nothing to work from (a template alone does not; configured instructions
// do).
void run(const GenerateArgs& args, const Context& ctx);

}  // namespace corvane_ai::commands::generate
