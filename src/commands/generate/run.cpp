#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "commands/common.hpp"
#include "commands/generate/generate.hpp"
#include "commands/grammar.hpp"
#include "config/source.hpp"
#include "documents/endpoint.hpp"
#include "documents/openapi.hpp"
#include "documents/operations.hpp"
#include "documents/prune.hpp"
#include "error.hpp"
#include "grammar/usage_error.hpp"
#include "logging/logging.hpp"
#include "service/url.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "terminal/progress_spinner.hpp"
#include "text/bool_words.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::commands::generate {

namespace {

namespace models = service::models;

constexpr std::string_view k_log_target = "corvane_ai::commands::generate";

models::RequestResponseInput request_response(const inputs::InputStream& request,
                                              const inputs::InputStream& response) {
  auto request_input = inputs::file_input_from_stream(request);
  return {std::move(request_input), inputs::file_input_from_stream(response)};
}

}  // namespace

std::string document_name(const OpenApiSource& source) {
  if (const auto* stream = std::get_if<inputs::InputStream>(&source)) return stream->name();
  return service::url::shown(std::get<DocumentUrl>(source).url);
}

std::string read_openapi(const OpenApiSource& document, const Context& ctx) {
  auto convert = [&](std::string_view text, const system::ReadPast& read_past = {}) {
    try {
      return documents::openapi::read_document(text, document_name(document), k_log_target,
                                               read_past);
    } catch (const Error&) {
      if (!text::is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
      throw;
    }
  };
  if (const auto* stream = std::get_if<inputs::InputStream>(&document)) {
    // Read unchecked: the parsers check the encoding as they go, and a large
    // document should not be scanned twice on the way that succeeds.
    // A large document's pages go back to the system as the reader passes
    // them, so that it and its JSON are not both held whole.
    auto content = stream->read_bytes();
    return convert(content.text(), [&](std::size_t offset) { content.release_before(offset); });
  }
  return convert(with_context("Failed to download OpenAPI document from " + document_name(document),
                              [&] { return ctx.download(std::get<DocumentUrl>(document).url); }));
}

namespace {}  // namespace

Error no_operation(const std::vector<documents::Operation>& operations,
                   const models::EndpointMatcher& matcher, const std::string& name,
                   const std::string& endpoint) {
  Error error(fmt::format("No operation of {} matches the endpoint {}", name, endpoint));
  if (operations.empty()) {
    error.with_hint(name + " has no operations");
  } else if (!matcher.path && matcher.operation_id) {
    error.with_hint(fmt::format(
        "operation ids nearest to it: {}",
        fmt::join(documents::nearest_operation_ids(operations, *matcher.operation_id), ", ")));
  } else {
    error.with_hint(fmt::format(
        "paths nearest to it: {}",
        fmt::join(documents::nearest_paths(operations, matcher.path.value_or("")), ", ")));
  }
  return error;
}

namespace {

// What cannot be generated from, refused before anything is sent; a dry run
// only warns, as it shows what would be sent.
void check_operations(const models::OpenApiInput& input, const std::string& name,
                      const std::string& endpoint, bool dry_run, const Context& ctx) {
  auto refuse = [&](const Error& error) {
    if (!dry_run) throw error;
    config::warn(ctx.err, error.message());
    for (const auto& hint : error.hints()) config::warn(ctx.err, "hint: " + hint);
  };
  if (!documents::is_openapi_document(input.document)) {
    return refuse(Error(fmt::format("{} is not an OpenAPI document", name)));
  }
  auto operations = documents::operations_of(input.document, name);
  if (documents::selected(operations, {input.matcher}).empty()) {
    refuse(no_operation(operations, input.matcher, name, endpoint));
  }
}

models::OpenApiInput openapi_input(const OpenApiSource& document, const std::string& endpoint,
                                   bool dry_run, const Context& ctx) {
  // A matcher that cannot be read fails before a document is read or fetched.
  auto matcher = documents::endpoint_matcher_from_text(endpoint);
  models::OpenApiInput input{read_openapi(document, ctx), std::move(matcher)};
  check_operations(input, document_name(document), endpoint, dry_run, ctx);
  return input;
}

// `part`'s members that `whole` lacks added to it, at every depth.
void lay_over(nlohmann::ordered_json& whole, const nlohmann::ordered_json& part) {
  if (!whole.is_object() || !part.is_object()) return;
  for (const auto& [key, value] : part.items()) {
    if (whole.contains(key)) {
      lay_over(whole[key], value);
    } else {
      whole[key] = value;
    }
  }
}

// What the operations the matcher selects need of the document, each
// operation's part laid over the others'.
std::string pruned(const models::OpenApiInput& openapi, const std::string& name) {
  auto chosen =
      documents::selected(documents::operations_of(openapi.document, name), {openapi.matcher});
  if (chosen.empty()) return openapi.document;
  auto merged = nlohmann::ordered_json::object();
  documents::DocumentPruner pruner(openapi.document);
  for (const auto& operation : chosen) {
    lay_over(merged, nlohmann::ordered_json::parse(pruner.pruned(operation)));
  }
  return merged.dump();
}

const config::CorvaneAi* ai_settings(const config::Config& config) {
  if (!config.corvane || !config.corvane->ai) return nullptr;
  return &*config.corvane->ai;
}

}  // namespace

std::optional<types::FileInput> test_template(const GenerateArgs& args, const Context& ctx) {
  if (args.test_template) {
    // An unreadable template falls back to the configured one, as if the
    // option had not been given.
    try {
      return inputs::file_input_from_stream(*args.test_template);
    } catch (const Error&) {
    }
  }
  const auto* ai = ai_settings(ctx.config);
  return ai ? ai->resolved_template : std::nullopt;
}

std::optional<std::string> instructions(const GenerateArgs& args, const Context& ctx) {
  if (args.instructions) return args.instructions;
  const auto* ai = ai_settings(ctx.config);
  return ai ? ai->resolved_additional_instructions : std::nullopt;
}

namespace {

Job from_options(const GenerateArgs& args, const Context& ctx) {
  models::GenerationInput input;
  input.language = args.language;

  if (args.response && !args.request) throw Error("Response flag provided without request flag");
  if (args.request && !args.response) throw Error("Request flag provided without response flag");
  if (args.request) input.request_response = request_response(*args.request, *args.response);

  if (!args.endpoints.empty() && !args.openapi) {
    throw Error("Endpoint flag provided without OpenAPI flag");
  }
  if (args.openapi && args.endpoints.empty()) {
    throw Error("OpenAPI flag provided without endpoint flag");
  }
  if (args.openapi) {
    input.openapi = openapi_input(*args.openapi, args.endpoints.front(), args.dry_run, ctx);
    if (args.prune) input.openapi->document = pruned(*input.openapi, document_name(*args.openapi));
  }

  input.code = inputs::readable_file_inputs(args.code);

  input.test_template = test_template(args, ctx);
  input.additional_instructions = instructions(args, ctx);

  // Checked last, once every input has been read and parsed.
  if (!args.output) throw Error("Output flag is required");
  return {std::move(input), *args.output};
}

// Instructions of nothing but blanks ask for nothing.
bool has_text(const std::optional<std::string>& text) {
  return text && std::any_of(text->begin(), text->end(),
                             [](unsigned char c) { return std::isspace(c) == 0; });
}

// A template shapes a test but says nothing of what to test, so it is no
// source on its own. Subcommands require theirs of the parser.
void check_source(const GenerateArgs& args, const Context& ctx) {
  if (args.subcommand || args.request || args.response || args.openapi || !args.endpoints.empty() ||
      !args.code.empty() || has_text(args.instructions)) {
    return;
  }
  const auto* ai = ai_settings(ctx.config);
  if (ai && has_text(ai->resolved_additional_instructions)) return;
  throw grammar::UsageError{
      .kind = grammar::UsageError::Kind::Refused,
      .reason =
          "generate needs something to work from: --request and --response, --openapi and "
          "--endpoint, --code, or --instructions"};
}

bool carries_language(const models::GenerationInput& input) {
  std::vector<const models::FileInput*> files;
  if (input.request_response) {
    files = {&input.request_response->request, &input.request_response->response};
  }
  if (input.test_template) files.push_back(&*input.test_template);
  if (input.code) {
    for (const auto& file : *input.code) files.push_back(&file);
  }
  return std::any_of(files.begin(), files.end(),
                     [](const models::FileInput* file) { return file->language.has_value(); });
}

// The service writes the test in the language asked for, else in one the
// inputs carry; when neither says, the output's name does. A language the
// client does not know still goes as typed, since the service may know it.
void settle_language(Job& job, const Context& ctx) {
  auto implied = types::infer_language(job.output.name());
  auto& language = job.input.language;
  if (!language) {
    if (!carries_language(job.input)) language = implied;
    return;
  }
  const auto names = language_names();
  auto typed = text::ascii_lower(*language);
  if (std::find(names.begin(), names.end(), typed) == names.end()) {
    auto tip = grammar::similar("language", typed, names);
    ctx.warn(fmt::format("The language '{}' is none of {}; it is sent as given.{}", *language,
                         fmt::join(names, ", "),
                         tip ? fmt::format(" Did you mean '{}'?", tip->name) : ""));
  } else if (implied && typed != *implied) {
    ctx.warn(fmt::format("The language '{}' differs from '{}', which the output {} implies.",
                         *language, *implied, job.output.name()));
  }
}

Job from_subcommand(const Subcommand& subcommand, const Context& ctx) {
  return std::visit(
      [&](const auto& sub) -> Job {
        using Sub = std::decay_t<decltype(sub)>;
        models::GenerationInput input;
        input.language = sub.language;
        if constexpr (std::is_same_v<Sub, RequestResponseArgs>) {
          input.request_response = request_response(sub.request, sub.response);
        } else if constexpr (std::is_same_v<Sub, OpenApiArgs>) {
          input.openapi = openapi_input(sub.spec, sub.endpoint, false, ctx);
          input.code = inputs::readable_file_inputs(sub.code);
        } else {
          input.code = inputs::readable_file_inputs(sub.code);
        }
        return {std::move(input), sub.output};
      },
      subcommand);
}

}  // namespace

std::string written_line(const std::string& file, const models::GenerationOutput& output,
                         const std::optional<std::string>& asked) {
  auto language = output.language.empty() ? asked.value_or("") : output.language;
  const auto names = language_names();
  if (auto lower = text::ascii_lower(language);
      std::find(names.begin(), names.end(), lower) != names.end()) {
    language = lower;
  }
  auto line = "Wrote " + text::terminal_safe_line(file);
  if (!language.empty()) line += " (" + text::terminal_safe_line(language) + ")";
  return line + "\n";
}

Job build_job(const GenerateArgs& args, const Context& ctx) {
  if (args.subcommand) {
    CORVANE_WARN(k_log_target,
                 "The generate subcommands are being deprecated. Please see generate's --help for "
                 "more information.");
  }
  auto job = args.subcommand ? from_subcommand(*args.subcommand, ctx) : from_options(args, ctx);
  settle_language(job, ctx);
  return job;
}

void run(const GenerateArgs& args, const Context& ctx) {
  logging::Span span(logging::Level::Info, k_log_target, "generate");
  CORVANE_DEBUG(k_log_target, "Running generate command");
  check_source(args, ctx);
  if (args.out_dir) return run_batch(args, ctx);

  if (args.dry_run) {
    // Everything a real run would check and read, a document URL included,
    // and nothing that would reach the service: no client, so no base URL or
    // token is needed.
    auto job = build_job(args, ctx);
    ctx.printer().write(dry_run_text(job.input));
    return;
  }

  auto visibility = terminal::spinner_visibility(ctx.config.settings);
  auto client = ctx.client();
  auto job = build_job(args, ctx);
  auto asked = job.input.language;
  auto output = [&] {
    terminal::SpinnerScope spinner(visibility, ctx.err);
    return client.generate(std::move(job.input));
  }();
  job.output.write(output.code, ctx.out, ctx.lock_wait());
  if (!job.output.is_standard_output()) {
    ctx.notices().write(written_line(
        system::display_path(system::path_from_utf8(job.output.name())), output, asked));
  }
}

}  // namespace corvane_ai::commands::generate
