#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/generate/generate.hpp"
#include "commands/grammar.hpp"
#include "documents/endpoint.hpp"
#include "documents/openapi.hpp"
#include "error.hpp"
#include "grammar/usage_error.hpp"
#include "logging/logging.hpp"
#include "system/file.hpp"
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

// The document as errors name it: the path as given, or the URL without
// credentials.
std::string document_name(const OpenApiSource& source) {
  if (const auto* stream = std::get_if<inputs::InputStream>(&source)) return stream->name();
  return service::redact_url(std::get<DocumentUrl>(source).url);
}

models::OpenApiInput openapi_input(const OpenApiSource& document, const std::string& endpoint,
                                   const Context& ctx) {
  // A matcher that cannot be read fails before a document is read or fetched.
  auto matcher = documents::endpoint_matcher_from_text(endpoint);
  auto convert = [&](std::string_view text,
                     const system::ReadPast& read_past = {}) -> models::OpenApiInput {
    try {
      return {
          documents::openapi::read_document(text, document_name(document), k_log_target, read_past),
          std::move(matcher)};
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

const config::CorvaneAi* ai_settings(const config::Config& config) {
  if (!config.corvane || !config.corvane->ai) return nullptr;
  return &*config.corvane->ai;
}

Job from_options(const GenerateArgs& args, const Context& ctx) {
  models::GenerationInput input;
  input.language = args.language;

  if (args.response && !args.request) throw Error("Response flag provided without request flag");
  if (args.request && !args.response) throw Error("Request flag provided without response flag");
  if (args.request) input.request_response = request_response(*args.request, *args.response);

  if (args.endpoint && !args.openapi) throw Error("Endpoint flag provided without OpenAPI flag");
  if (args.openapi && !args.endpoint) throw Error("OpenAPI flag provided without endpoint flag");
  if (args.openapi) input.openapi = openapi_input(*args.openapi, *args.endpoint, ctx);

  input.code = inputs::readable_file_inputs(args.code);

  const auto* ai = ai_settings(ctx.config);
  if (args.test_template) {
    // An unreadable template falls back to the configured one, as if the
    // option had not been given.
    try {
      input.test_template = inputs::file_input_from_stream(*args.test_template);
    } catch (const Error&) {
    }
  }
  if (!input.test_template && ai) input.test_template = ai->resolved_template;

  input.additional_instructions = args.instructions;
  if (!input.additional_instructions && ai) {
    input.additional_instructions = ai->resolved_additional_instructions;
  }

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
  if (args.subcommand || args.request || args.response || args.openapi || args.endpoint ||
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
          input.openapi = openapi_input(sub.spec, sub.endpoint, ctx);
          input.code = inputs::readable_file_inputs(sub.code);
        } else {
          input.code = inputs::readable_file_inputs(sub.code);
        }
        return {std::move(input), sub.output};
      },
      subcommand);
}

}  // namespace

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
  auto output = [&] {
    terminal::SpinnerScope spinner(visibility, ctx.err);
    return client.generate(std::move(job.input));
  }();
  job.output.write(output.code, ctx.out, ctx.lock_wait());
}

}  // namespace corvane_ai::commands::generate
