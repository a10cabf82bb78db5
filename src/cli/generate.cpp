/*
 * Declares the command line of `generate`, both its own options and three older subcommands, and
 * turns the parsed result into one GenerateArgs. The define functions register names and help
 * text; afterwards convert reads the values back by those same names, so the two sides must agree.
 * Inputs that belong to a subcommand are gathered separately and attached as an optional member.
 * Whatever is marked required or paired at definition time decides which values may later be
 * unwrapped without a check.
 */
#include "commands/generate.hpp"

#include <algorithm>
#include <cctype>

#include "cli/grammar.hpp"

// `generate` and its older subcommands.
namespace corvane_ai::cli {

namespace {

// Shared by `generate` and `request-response`, so their `--response` help stays the same. As with
// the other options read through input_of, it is marked as a file.
const OptionDoc k_response_doc = {
    .help = "Response",
    .long_help = {"Response",
                  "The response portion of the interaction. As with the request, the format is "
                  "very flexible."},
    .file = true};

// Builds the long help for `--endpoint`, one string per paragraph. The callers differ in the
// example, in the name of the status field and in whether the descriptions line up in a column; an
// example that shows a status field should use the name passed as status_name.
std::vector<std::string> endpoint_help(const std::string& json_example,
                                       const std::string& status_name, bool aligned) {
  // When aligned, pads the label to 20 characters: "- path:" has 7 and gets 13 spaces, "-
  // status_codes:" has 15 and gets 5. A label must not exceed 20 characters, since the subtraction
  // is unsigned and would wrap to a huge count. Unaligned labels get a single space.
  auto item = [&](const std::string& name, const std::string& text) {
    std::string label = "- " + name + ":";
    return label + std::string(aligned ? 20 - label.size() : 1, ' ') + text;
  };
  return {"Endpoint(s) to generate Pacts for",
          "The endpoint(s) for which a Pact should be generated. This can either be a simple "
          "string to match the path:",
          "> --endpoint /api/v1/user/*",
          "Or a more complex matcher as an inline JSON object:",
          "> --endpoint '" + json_example + "'",
          "For the latter, the following fields are supported:",
          item("path", "The path to match (supports ?, * and ** wildcards)"),
          item("methods", "The HTTP method to match (case-insensitive)"),
          item(status_name,
               "The HTTP status code to match. Can be an integer, a string with X denoting a "
               "wildcard (e.g., 2XX), or a list of the former two."),
          item("operationId", "The operation ID to match (supports ?, and * wildcards)")};
}

// The given text serves as the short help and again as the first paragraph of the long help, so
// callers only choose the wording, such as "Output" or "Output location".
OptionDoc output_doc(const std::string& help) {
  return {.help = help,
          .long_help = {help, "Output path for the generated file, or - for stdout."},
          .file = true};
}

// Short help for `--language` in the three subcommands; each adds its own sentence on when the
// language may be left out.
constexpr const char* k_pact_language = "Language to write the Pact(s) in";

// The form with options, which `generate` takes itself.
void define_options(Grammar& grammar, CLI::App& app) {
  constexpr const char* k_languages =
      "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, Swift, and "
      "PHP.";
  // Nothing in this function is marked required. CLI11 checks the required options of a parent
  // even when a subcommand is given, so a required `--output` here would make `generate openapi
  // --output x` fail, as that value goes to the subcommand.
  grammar.value_option(app, "-o,--output", "OUTPUT", output_doc("Output"));
  grammar.value_option(
      app, "-l,--language", "LANGUAGE",
      {.help = "Language to write the Pacts in",
       .long_help = {"Language to write the Pacts in",
                     "The language in which the generated Pacts should be written. If "
                     "this is left empty, the language will be inferred from other "
                     "inputs, if possible.",
                     k_languages},
       .suggestions = language_names()});
  auto* request = grammar.value_option(
      app, "--request", "REQUEST",
      {.help = "Request",
       .long_help = {"Request",
                     "The request portion of the interaction to be tested. The format is very "
                     "flexible, and can be a simple HTTP/1.1 payload, a portion of a Gherkin "
                     "scenario, an extract from a HAR file, or even part of a server access.",
                     "This flag must be accompanied by a corresponding `--response` flag."},
       .file = true});
  auto* response = grammar.value_option(app, "--response", "RESPONSE", k_response_doc);
  // The returned pointers are kept only to tie the two halves together. The `request-response`
  // subcommand marks both as required instead.
  both_need(request, response);
  // May be given several times, so convert reads it with inputs_of into a list, where the
  // single-valued files use input_of.
  grammar.repeated_option(
      app, "-c,--code", "CODE",
      {.help = "Code relevant to the Pact generation",
       .long_help = {"Code relevant to the Pact generation",
                     "A file containing code pertinent to the generation of the "
                     "Pact. The code may contain the implementation of the API "
                     "client, or data models associated with the interaction, or "
                     "anything else which may be relevant.",
                     "This flag can be specified multiple times to include multiple "
                     "files."},
       .file = true});
  auto* openapi = grammar.value_option(
      app, "--openapi", "OPENAPI",
      {.help = "OpenAPI document from which the Pact should be generated",
       .long_help = {"OpenAPI document from which the Pact should be generated.",
                     "Since OpenAPI documents can be quite large, this must be accompanied "
                     "with the `--endpoint` flag to specify which interactions should be "
                     "generated.",
                     "The OpenAPI document can be stored in either JSON or YAML format, and "
                     "should be a valid OpenAPI 3+ document, though there is limited support "
                     "for earlier formats."},
       .file = true});
  // The field name appears twice, in the JSON example and as the argument after it, and both must
  // say `status_codes`.
  auto* endpoint = grammar.value_option(
      app, "--endpoint", "ENDPOINT",
      {.help = "Endpoint(s) to generate Pacts for",
       .long_help = endpoint_help(
           R"({"path": "/api/v1/user/*", "methods": ["GET"], "status_codes": ["2XX"]})",
           "status_codes", true)});
  // An OpenAPI document and an endpoint are only useful as a pair here, as the help for
  // `--openapi` explains.
  both_need(openapi, endpoint);
  grammar.value_option(
      app, "--template", "TEMPLATE",
      {.help = "Template for the Pact generation",
       .long_help = {"Template for the Pact generation",
                     "This allows you to specify a template file that will be used as "
                     "a template by the Corvane AI for test generation. The template "
                     "can help ensure that the generated Pact tests align with your "
                     "coding standards, frameworks, test structure, and overall code "
                     "style.",
                     "For best results, ensure the template is concise and "
                     "well-structured. You may use comments to provide additional "
                     "context or instructions to guide the output."},
       .file = true});
  // Not marked as a file, unlike the options around it, because the value may be plain text or an
  // `@{path}` reference. Which of the two it is gets settled in convert.
  grammar.value_option(
      app, "--instructions", "ADDITIONAL_INSTRUCTIONS",
      {.help = "Additional instructions",
       .long_help = {"Additional instructions",
                     "This allows you to provide extra guidelines or configurations, useful for "
                     "handling special cases, overriding default behaviors, or adding specific "
                     "constraints to the generation logic.",
                     "Instructions can be provided as a direct string or read from a file using "
                     "a `@{path}` shorthand. The file can be either an absolute path or "
                     "relative to the current working directory.",
                     "# Example",
                     "To provide specific updates or constraints for the test generation, use a "
                     "concise instruction like:",
                     "> --instructions \"Include the 'X-HMAC-SIGNATURE' header in all GET "
                     "requests (format: 'SHA256-HMAC-SIGNATURE: {sig}')\"",
                     "Alternatively, you can load instructions from a file:",
                     "> --instructions @path/to/instructions.txt"}});
  // The clash with the subcommands is not declared to the parser; convert checks it after parsing.
  grammar.flag(app, "--dry-run",
               {.help = "Print the generation request instead of sending it",
                .long_help = {"Print the generation request instead of sending it.",
                              "The request is built and checked exactly as for a real run, "
                              "then printed to stdout as JSON, showing every file and "
                              "instruction that would be sent to Corvane AI. Nothing is sent "
                              "to it (an `--openapi` URL is still downloaded), so no broker "
                              "URL or token is needed. The `--output` flag is still required, "
                              "but nothing is written to it."}});
}

// All four options are required, which is what lets subcommand_args unwrap each of them directly.
void define_request_response(Grammar& grammar, CLI::App& generate) {
  auto* rr =
      grammar.add_subcommand(generate, "request-response",
                             {"Generate a Pact from a HTTP request and response",
                              "This command generates a Pact from a HTTP request and response "
                              "pair."});
  // An empty group name keeps a CLI11 subcommand out of the help listing while it still parses.
  // Using the alias `rr` marks the same subcommand as parsed, so looking it up by its full name is
  // enough.
  rr->alias("rr")->group("");
  grammar
      .value_option(
          *rr, "--request", "REQUEST",
          {.help = "Request",
           .long_help = {"Request",
                         "The request portion of the interaction to be tested. The format "
                         "is very flexible, and can be a simple HTTP/1.1 payload, a "
                         "portion of a Gherkin scenario, an extract from a HAR file, or "
                         "even part of a server access log."},
           .file = true})
      ->required();
  grammar.value_option(*rr, "--response", "RESPONSE", k_response_doc)->required();
  // Required here but optional in the other two subcommands, because a request and response give
  // no client code to infer a language from.
  grammar
      .value_option(*rr, "-l,--language", "LANGUAGE",
                    language_doc(k_pact_language,
                                 "As the Pact is generated from the language-agnostic request and "
                                 "response, the language must be specified."))
      ->required();
  grammar.value_option(*rr, "-o,--output", "OUTPUT", output_doc("Output location"))->required();
}

// Needs a document, an endpoint and an output; client code and language may be left out, so
// subcommand_args passes those two on without unwrapping.
void define_openapi(Grammar& grammar, CLI::App& generate) {
  auto* oad =
      grammar.add_subcommand(generate, "openapi",
                             {"Generate a Pact from a OpenAPI document",
                              "This command generates a Pact from a OpenAPI  document. The "
                              "OpenAPI document can be in either JSON or YAML format. The input "
                              "can also be a URL to a OpenAPI  document in which case the  "
                              "document will be downloaded and used."});
  oad->alias("oad")->group("");
  // Two long names for one option. A lookup by `--spec` also finds a value given as `--openapi`.
  grammar
      .value_option(*oad, "--spec,--openapi", "SPEC", {.help = "OpenAPI document", .file = true})
      ->required();
  // This form names the field `status`, where the option of `generate` itself says `status_codes`,
  // and its example leaves the field out.
  grammar
      .value_option(*oad, "--endpoint", "ENDPOINT",
                    {.help = "Endpoint(s) to generate Pacts for",
                     .long_help = endpoint_help(R"({"path": "/api/v1/user/*", "methods": ["GET"]})",
                                                "status", false)})
      ->required();
  grammar.repeated_option(*oad, "--code", "CODE", {.help = "Client code", .file = true});
  grammar.value_option(
      *oad, "-l,--language", "LANGUAGE",
      language_doc(k_pact_language,
                   "If solely generating a Pact from an OpenAPI document, the language "
                   "must be specified. Otherwise, the language will be inferred from "
                   "the client code provided."));
  grammar.value_option(*oad, "-o,--output", "OUTPUT", output_doc("Output location"))->required();
}

// Works from client code alone, so the code is a positional list and the language can be inferred
// from it.
void define_client_code(Grammar& grammar, CLI::App& generate) {
  auto* cc =
      grammar.add_subcommand(generate, "client-code",
                             {"Generate Pact tests from client code",
                              "This allows for the processing of client code in order to "
                              "generate Pact tests. Corvane's AI will attempt to identify the "
                              "specific interactions between the client and the server, and "
                              "generate the Pact tests using the client code as a reference."});
  cc->alias("code")->alias("cc")->group("");
  // Read back under the same bare name, CODE, through inputs_of.
  grammar.document(positional_list(*cc, "CODE"), {.help = "Client code", .file = true},
                   k_own_group);
  grammar.value_option(
      *cc, "-l,--language", "LANGUAGE",
      language_doc(k_pact_language,
                   "If not provided, the language will be inferred from the client "
                   "code provided."));
  grammar.value_option(*cc, "-o,--output", "OUTPUT", output_doc("Output location"))->required();
}

// An http(s) URL is downloaded when the command runs; any other value is a
// stream opened now.
std::optional<commands::generate::OpenApiSource> openapi_of(const CLI::App& app,
                                                            const std::string& name) {
  // The raw value is looked at first to choose between the two kinds of source; the result itself
  // is then read again through text_of or input_of.
  auto value = value_of(app, name);
  if (!value) return std::nullopt;
  // Without a colon, find returns npos and the whole value becomes the scheme. That is harmless,
  // because the test below also needs "://".
  auto scheme = value->substr(0, value->find(':'));
  // URL schemes ignore case, so a copy is lowered and the value itself keeps its spelling. The
  // unsigned char parameter matters: std::tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if ((scheme == "http" || scheme == "https") && value->find("://") == scheme.size()) {
    return commands::generate::DocumentUrl{present(text_of(app, name))};
  }
  // The early return above has ruled out a missing option, so the result can be unwrapped.
  return present(input_of(app, name));
}

// The arguments of the subcommand given, if one was.
std::optional<commands::generate::Subcommand> subcommand_args(const CLI::App& app) {
  namespace generate = commands::generate;
  // These lookups work for registered subcommands even when they were not typed; only parsed()
  // shows which one was. The names must match those in the define functions.
  const auto* rr = app.get_subcommand("request-response");
  const auto* oad = app.get_subcommand("openapi");
  const auto* cc = app.get_subcommand("client-code");
  if (rr->parsed()) {
    // Designated initializers have to follow the member order of the struct, and they are
    // evaluated in that order, so the inputs are read before the output.
    return generate::RequestResponseArgs{
        .request = present(input_of(*rr, "--request")),
        .response = present(input_of(*rr, "--response")),
        .language = present(text_of(*rr, "--language")),
        .output = present(output_of(*rr, "--output")),
    };
  }
  if (oad->parsed()) {
    return generate::OpenApiArgs{
        .spec = present(openapi_of(*oad, "--spec")),
        .endpoint = present(text_of(*oad, "--endpoint")),
        .code = inputs_of(*oad, "--code"),
        .language = text_of(*oad, "--language"),
        .output = present(output_of(*oad, "--output")),
    };
  }
  if (cc->parsed()) {
    return generate::ClientCodeArgs{
        .code = inputs_of(*cc, "CODE"),
        .language = text_of(*cc, "--language"),
        .output = present(output_of(*cc, "--output")),
    };
  }
  // No subcommand is a valid outcome: `generate` then runs from its own options.
  return std::nullopt;
}

// Reads the options of `generate` first and the subcommand last. The grammar is not needed here
// but is part of the signature that Convert expects. Single values are stored without unwrapping,
// since none of them is required at this level.
Command convert(const Grammar&, const CLI::App& app) {
  commands::generate::GenerateArgs args;
  args.output = output_of(app, "--output");
  args.language = text_of(app, "--language");
  args.request = input_of(app, "--request");
  args.response = input_of(app, "--response");
  args.code = inputs_of(app, "--code");
  args.openapi = openapi_of(app, "--openapi");
  args.endpoint = text_of(app, "--endpoint");
  args.test_template = input_of(app, "--template");
  if (auto value = value_of(app, "--instructions")) {
    // inputs::text_or_file turns the raw value into the instructions, handling the `@{path}` form
    // described in the help. Without the option, the member keeps its default.
    args.instructions = parse_value(app, "--instructions", *value, inputs::text_or_file);
  }
  args.dry_run = given(app, "--dry-run");
  args.subcommand = subcommand_args(app);
  // This has to come after the subcommand is filled in. For example, `generate --dry-run openapi`
  // with its required options parses without complaint and is turned down here as a conflict,
  // while either one alone passes.
  if (args.dry_run && args.subcommand) {
    throw UsageError{.kind = UsageError::Kind::Conflict,
                     .option = "--dry-run",
                     .reason = "the generate subcommands"};
  }
  return args;
}

}  // namespace

// Registers everything on the app for `generate` and hands back convert, to be called once the
// command line has been parsed. An option added in the define functions has no effect until
// convert or subcommand_args reads it.
Convert define_generate(Grammar& grammar, CLI::App& app) {
  define_options(grammar, app);
  // The older subcommands stay usable but are not listed.
  define_request_response(grammar, app);
  define_openapi(grammar, app);
  define_client_code(grammar, app);
  return convert;
}

}  // namespace corvane_ai::cli
