/*
 * Describes the command line of `generate` and its subcommands as constant rows, and turns what
 * was matched into a GenerateArgs. An option row holds its help, its rules about other options and
 * a bind function that stores the value in one field of an argument struct; a command row points
 * to the option rows it accepts. `arguments` collects the options of `generate` first, then those
 * of the subcommand chosen, if there is one. It ends with two checks that the rows do not express,
 * and throws a UsageError when either fails.
 */
#include "commands/grammar.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "commands/bind.hpp"
#include "commands/generate/generate.hpp"
#include "system/paths.hpp"
#include "text/bool_words.hpp"

// `generate` and its older subcommands, which stay usable but are not listed.
namespace corvane_ai::commands::generate {

namespace {

using grammar::Kind;
using grammar::OptionRow;

// An http(s) URL is downloaded when the command runs; any other value is a
// stream opened now.
OpenApiSource openapi_source(const Found& found) {
  // The last value given is the one that counts; there must be at least one, since back() is
  // undefined on an empty list.
  const auto& value = found.values.back();
  // Without a colon the whole value is taken as the scheme, so a file called plain `http` gets
  // this far and is turned away by the search for `://` below.
  auto scheme = text::ascii_lower(value.substr(0, value.find(':')));
  if ((scheme == "http" || scheme == "https") && value.find("://") == scheme.size()) {
    return DocumentUrl{text_of(found)};
  }
  inputs::InputStream stream;
  assign(stream, found);
  return stream;
}

// Serves both `--openapi` of `generate`, whose field is optional, and `--spec` of the `openapi`
// subcommand, whose field is not. The cast from void is unchecked, so `Args` must be the very
// struct that the row's command is collected into.
template <typename Args, auto Member>
void bind_openapi(void* target, const Found& found) {
  static_cast<Args*>(target)->*Member = openapi_source(found);
}

// An `@path` value is resolved by inputs::text_or_file while the arguments are collected, so the
// field holds the instructions themselves and later code need not look for the `@`.
void bind_instructions(void* target, const Found& found) {
  static_cast<GenerateArgs*>(target)->instructions = parse_value(found, inputs::text_or_file);
}

constexpr const char* k_languages =
    "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, Swift, and "
    "PHP.";
// Shared by the language rows of the three subcommands, as the short help and as the first line of
// the long one.
constexpr const char* k_pact_language = "Language to write the Pact(s) in";
// Shared by the `--response` rows of `generate` and `request-response`. An initializer_list at
// namespace scope keeps its array for the whole run, and it stands above both rows so that it is
// initialised before they use it.
const std::initializer_list<std::string_view> k_response_help = {
    "Response",
    "The response portion of the interaction. As with the request, the format is very flexible."};

// ---- generate's own options

const OptionRow k_output{
    .name = "output",
    .short_name = 'o',
    .kind = Kind::Value,
    .value_name = "OUTPUT",
    .help = "Output",
    .long_help = {"Output", "Output path for the generated file, or - for stdout."},
    .file = true,
    .bind = bind<&GenerateArgs::output>};
// Not required by itself, because the language can come from other inputs; `--out-dir` is what
// makes it necessary, through its own `needs`. The names in `suggest` are offers and not a closed
// list: a language the client does not know is still sent, with a warning.
const OptionRow k_language{
    .name = "language",
    .short_name = 'l',
    .kind = Kind::Value,
    .value_name = "LANGUAGE",
    .help = "Language to write the Pacts in",
    .long_help = {"Language to write the Pacts in",
                  "The language in which the generated Pacts should be written. If this is left "
                  "empty, the language will be inferred from other inputs, if possible.",
                  k_languages},
    .suggest = language_names,
    .bind = bind<&GenerateArgs::language>};
// This row and k_response need each other, so either half alone is refused. Neither is marked
// required, since code or an OpenAPI document can be the input instead.
const OptionRow k_request{
    .name = "request",
    .kind = Kind::Value,
    .value_name = "REQUEST",
    .help = "Request",
    .long_help = {"Request",
                  "The request portion of the interaction to be tested. The format is very "
                  "flexible, and can be a simple HTTP/1.1 payload, a portion of a Gherkin "
                  "scenario, an extract from a HAR file, or even part of a server access.",
                  "This flag must be accompanied by a corresponding `--response` flag."},
    .file = true,
    .needs = {"response"},
    .bind = bind<&GenerateArgs::request>};
const OptionRow k_response{.name = "response",
                           .kind = Kind::Value,
                           .value_name = "RESPONSE",
                           .help = "Response",
                           .long_help = k_response_help,
                           .file = true,
                           .needs = {"request"},
                           .bind = bind<&GenerateArgs::response>};
// Each `--code` adds one more stream to the vector. The row needs and excludes nothing, so code
// can stand alone or go with a request and response or with a document.
const OptionRow k_code{
    .name = "code",
    .short_name = 'c',
    .kind = Kind::Repeated,
    .value_name = "CODE",
    .help = "Code relevant to the Pact generation",
    .long_help = {"Code relevant to the Pact generation",
                  "A file containing code pertinent to the generation of the Pact. The code may "
                  "contain the implementation of the API client, or data models associated with "
                  "the interaction, or anything else which may be relevant.",
                  "This flag can be specified multiple times to include multiple files."},
    .file = true,
    .bind = bind<&GenerateArgs::code>};
// Has a bind of its own because the value may be a URL, which must be kept as text and not opened
// as a file. It and `--endpoint` need each other, so a document never comes without a selection.
const OptionRow k_openapi{
    .name = "openapi",
    .kind = Kind::Value,
    .value_name = "OPENAPI",
    .help = "OpenAPI document from which the Pact should be generated",
    .long_help = {"OpenAPI document from which the Pact should be generated.",
                  "Since OpenAPI documents can be quite large, this must be accompanied with the "
                  "`--endpoint` flag to specify which interactions should be generated.",
                  "The OpenAPI document can be stored in either JSON or YAML format, and should "
                  "be a valid OpenAPI 3+ document, though there is limited support for earlier "
                  "formats."},
    .file = true,
    .needs = {"endpoint"},
    .bind = bind_openapi<GenerateArgs, &GenerateArgs::openapi>};
// Repeated here, although only a batch takes more than one. Whether a second is allowed depends on
// `--out-dir`, which this row cannot say, so `arguments` decides it once everything is collected.
const OptionRow k_endpoint{
    .name = "endpoint",
    .kind = Kind::Repeated,
    .value_name = "ENDPOINT",
    .help = "Endpoint(s) to generate Pacts for",
    .long_help =
        {"Endpoint(s) to generate Pacts for",
         "The endpoint(s) for which a Pact should be generated. This can either be a simple "
         "string to match the path:",
         "> --endpoint /api/v1/user/*", "Or a more complex matcher as an inline JSON object:",
         R"(> --endpoint '{"path": "/api/v1/user/*", "methods": ["GET"], "status_codes": ["2XX"]}')",
         "For the latter, the following fields are supported:",
         "- path:             The path to match (supports ?, * and ** wildcards)",
         "- methods:          The HTTP method to match (case-insensitive)",
         "- status_codes:     The HTTP status code to match. Can be an integer, a string with X "
         "denoting a wildcard (e.g., 2XX), or a list of the former two.",
         "- operationId:      The operation ID to match (supports ?, and * wildcards)"},
    .needs = {"openapi"},
    .bind = bind<&GenerateArgs::endpoints>};
// Needs no other option, so a template alone passes the grammar; it is `run` that refuses it, as
// giving nothing to work from.
const OptionRow k_template{
    .name = "template",
    .kind = Kind::Value,
    .value_name = "TEMPLATE",
    .help = "Template for the Pact generation",
    .long_help = {"Template for the Pact generation",
                  "This allows you to specify a template file that will be used as a template by "
                  "the Corvane AI for test generation. The template can help ensure that the "
                  "generated Pact tests align with your coding standards, frameworks, test "
                  "structure, and overall code style.",
                  "For best results, ensure the template is concise and well-structured. You may "
                  "use comments to provide additional context or instructions to guide the "
                  "output."},
    .file = true,
    .bind = bind<&GenerateArgs::test_template>};
// Not marked as a file, unlike the inputs above: the value is normally the text itself, and only
// the `@` form names a path.
const OptionRow k_instructions{
    .name = "instructions",
    .kind = Kind::Value,
    .value_name = "ADDITIONAL_INSTRUCTIONS",
    .help = "Additional instructions",
    .long_help = {"Additional instructions",
                  "This allows you to provide extra guidelines or configurations, useful for "
                  "handling special cases, overriding default behaviors, or adding specific "
                  "constraints to the generation logic.",
                  "Instructions can be provided as a direct string or read from a file using a "
                  "`@{path}` shorthand. The file can be either an absolute path or relative to "
                  "the current working directory.",
                  "# Example",
                  "To provide specific updates or constraints for the test generation, use a "
                  "concise instruction like:",
                  "> --instructions \"Include the 'X-HMAC-SIGNATURE' header in all GET requests "
                  "(format: 'SHA256-HMAC-SIGNATURE: {sig}')\"",
                  "Alternatively, you can load instructions from a file:",
                  "> --instructions @path/to/instructions.txt"},
    .bind = bind_instructions};
// Its conflict with the subcommands is not stated here, since `excludes` lists options by name;
// `arguments` checks it.
const OptionRow k_dry_run{
    .name = "dry-run",
    .help = "Print the generation request instead of sending it",
    .long_help = {"Print the generation request instead of sending it.",
                  "The request is built and checked exactly as for a real run, then printed to "
                  "stdout as JSON, showing every file and instruction that would be sent to "
                  "Corvane AI. Nothing is sent to it (an `--openapi` URL is still downloaded), so "
                  "no broker URL or token is needed. The `--output` flag is still required, but "
                  "nothing is written to it."},
    .bind = bind<&GenerateArgs::dry_run>};

// ---- a batch: one test per operation

// A whole number from `lowest` to `highest`.
template <std::uint64_t lowest, std::uint64_t highest>
std::uint64_t whole_number(const Found& found) {
  return parse_value(found, [](const std::string& text) {
    std::uint64_t number = 0;
    // from_chars skips no spaces and takes no `+`, nor a `-` for an unsigned type. A number beyond
    // 64 bits sets `error` and does not wrap round.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end must be reached as well, or `8x` would pass as 8; an empty text fails through
    // `error`. With the limits of `--jobs`, 1 and 16 pass while 0 and 17 are refused.
    if (error != std::errc{} || end != text.data() + text.size() || number < lowest ||
        number > highest) {
      throw Error(fmt::format("expected a whole number from {} to {}", lowest, highest));
    }
    return number;
  });
}

// Zero is a limit like any other and differs from an option not given, which leaves the field
// empty. As a job starts only while the credits used and the jobs running stay below the limit, 0
// starts none.
void bind_max_credits(void* target, const Found& found) {
  static_cast<GenerateArgs*>(target)->max_credits = whole_number<0, 1'000'000'000>(found);
}

// The range is checked first, so the cast from 64 bits to unsigned loses nothing.
void bind_jobs(void* target, const Found& found) {
  static_cast<GenerateArgs*>(target)->jobs = static_cast<unsigned>(whole_number<1, 16>(found));
}

// Useful for a single generation, where the whole document is sent by default. With `--out-dir` it
// is allowed but changes nothing, as a batch prunes already.
const OptionRow k_prune{
    .name = "prune",
    .help = "Send only what the selected operations need of the OpenAPI document",
    .long_help = {"Send only what the selected operations need of the OpenAPI document.",
                  "The document sent keeps its `openapi` (or `swagger`), `info`, `servers`, "
                  "`security` and security schemes, the selected operations and every part of "
                  "the document they reference. A batch (`--out-dir`) always does this unless "
                  "`--no-prune` is given."},
    .needs = {"openapi"},
    .bind = bind<&GenerateArgs::prune>};
// The document supplies the operations and the language decides the file names, so both are
// needed; `--output` is excluded because each test gets a file of its own. Since `--openapi` in
// turn needs `--endpoint`, a batch also has at least one endpoint to select by.
const OptionRow k_out_dir{
    .name = "out-dir",
    .kind = Kind::Value,
    .value_name = "OUT_DIR",
    .help = "Generate one test per operation the endpoints select, into this folder",
    .long_help = {"Generate one test per operation the endpoints select, into this folder.",
                  "Each operation (a path and a method) of the `--openapi` document that any "
                  "`--endpoint` selects gets a job of its own, and its test a file of its own, "
                  "named by the language's test convention from its operation id. The folder "
                  "(created if missing) keeps a manifest, `.corvane-ai.json`: a later run "
                  "skips a test that is up to date and keeps one edited by hand.",
                  "> --openapi api.yaml --endpoint '/pets/**' --out-dir tests/pact -l typescript"},
    .file = true,
    .needs = {"openapi", "language"},
    .excludes = {"output"},
    .bind = [](void* target, const Found& found) {
      // On Windows a path made from a plain string would be read in the system's code page, so
      // UTF-8 text is converted explicitly.
      static_cast<GenerateArgs*>(target)->out_dir = system::path_from_utf8(text_of(found));
    }};
// Lists the states that state_of finds, in the words of `describe`. It is a switch of the batch,
// separate from `--dry-run`, which prints a request.
const OptionRow k_plan{
    .name = "plan",
    .help = "List what a batch would generate, and send nothing",
    .long_help = {"List what a batch would generate, and send nothing.",
                  "Each selected operation is listed with its file and its state (new, up to "
                  "date, changed, edited by hand), then the number of jobs and, when a token is "
                  "configured, the credits remaining."},
    .needs = {"out-dir"},
    .bind = bind<&GenerateArgs::plan>};
// Left out, the field stays empty, which is how a configured limit can be told apart from one
// given on the command line.
const OptionRow k_max_credits{
    .name = "max-credits",
    .kind = Kind::Value,
    .value_name = "CREDITS",
    .help = "Spend at most this many credits in a batch",
    .long_help = {"Spend at most this many credits in a batch.",
                  "Before each job the credits used are read from the service; a job starts only "
                  "while the credits used since the batch began and the jobs running stay below "
                  "this number. Also the configuration key `corvane.ai.max-credits`."},
    .needs = {"out-dir"},
    .bind = bind_max_credits};
// The text `4` repeats the initial value of GenerateArgs::jobs, and the `1 to 16` of the help
// repeats the limits in bind_jobs; a change to one has to be made to the other.
const OptionRow k_jobs{.name = "jobs",
                       .short_name = 'j',
                       .kind = Kind::Value,
                       .value_name = "JOBS",
                       .help = "How many jobs of a batch run at once (1 to 16)",
                       .default_value = "4",
                       .needs = {"out-dir"},
                       .bind = bind_jobs};
// Lifts both reasons for leaving a file alone. EditedByHand also covers files that the manifest
// does not list, so with this switch a file that no run wrote can be replaced too.
const OptionRow k_force{.name = "force",
                        .help = "Regenerate tests of a batch that are up to date or edited by hand",
                        .needs = {"out-dir"},
                        .bind = bind<&GenerateArgs::force>};
// A switch of its own, because the defaults differ: a single generation sends the whole document
// unless `--prune` is given, a batch prunes unless this is. The two contradict each other, so they
// cannot be given together.
const OptionRow k_no_prune{.name = "no-prune",
                           .help = "Send each job of a batch the whole OpenAPI document",
                           .needs = {"out-dir"},
                           .excludes = {"prune"},
                           .bind = bind<&GenerateArgs::no_prune>};

// ---- generate request-response

const OptionRow k_rr_request{
    .name = "request",
    .kind = Kind::Value,
    .value_name = "REQUEST",
    .help = "Request",
    .long_help = {"Request",
                  "The request portion of the interaction to be tested. The format is very "
                  "flexible, and can be a simple HTTP/1.1 payload, a portion of a Gherkin "
                  "scenario, an extract from a HAR file, or even part of a server access log."},
    .file = true,
    .required = true,
    .bind = bind<&RequestResponseArgs::request>};
// Required outright, where the row of `generate` uses `needs`: this subcommand has no other kind
// of input, so both halves must be there.
const OptionRow k_rr_response{.name = "response",
                              .kind = Kind::Value,
                              .value_name = "RESPONSE",
                              .help = "Response",
                              .long_help = k_response_help,
                              .file = true,
                              .required = true,
                              .bind = bind<&RequestResponseArgs::response>};
// Neither a request nor a response tells the language, so it is required and its field is a plain
// string, not an optional as in the other argument structs.
const OptionRow k_rr_language{
    .name = "language",
    .short_name = 'l',
    .kind = Kind::Value,
    .value_name = "LANGUAGE",
    .help = k_pact_language,
    .long_help = {k_pact_language,
                  "As the Pact is generated from the language-agnostic request and response, the "
                  "language must be specified."},
    .required = true,
    .suggest = language_names,
    .bind = bind<&RequestResponseArgs::language>};
// Each subcommand's -o, the same but for the field it fills.
template <auto Field>
const OptionRow k_required_output{
    .name = "output",
    .short_name = 'o',
    .kind = Kind::Value,
    .value_name = "OUTPUT",
    .help = "Output location",
    .long_help = {"Output location", "Output path for the generated file, or - for stdout."},
    .file = true,
    .required = true,
    .bind = bind<Field>};
// The output row is an instance made for this struct, since its bind must name this struct's
// field. Only the address is stored here, so it does not matter that a template's instance has no
// fixed place in the order of initialisation.
const grammar::CommandRow k_request_response{
    .name = "request-response",
    .aliases = {"rr"},
    .about = "Generate a Pact from a HTTP request and response",
    .long_about = {"Generate a Pact from a HTTP request and response",
                   "This command generates a Pact from a HTTP request and response pair."},
    .options = {&k_rr_request, &k_rr_response, &k_rr_language,
                &k_required_output<&RequestResponseArgs::output>},
    .listed = false};

// ---- generate openapi

const OptionRow k_oad_spec{.name = "spec",
                           .kind = Kind::Value,
                           .value_name = "SPEC",
                           .help = "OpenAPI document",
                           .file = true,
                           .required = true,
                           .alias = "openapi",
                           .bind = bind_openapi<OpenApiArgs, &OpenApiArgs::spec>};
// Takes one value into a plain string, unlike the repeated option of `generate`, so this
// subcommand handles a single endpoint. It is required because the document is.
const OptionRow k_oad_endpoint{
    .name = "endpoint",
    .kind = Kind::Value,
    .value_name = "ENDPOINT",
    .help = "Endpoint(s) to generate Pacts for",
    .long_help =
        {"Endpoint(s) to generate Pacts for",
         "The endpoint(s) for which a Pact should be generated. This can either be a simple "
         "string to match the path:",
         "> --endpoint /api/v1/user/*", "Or a more complex matcher as an inline JSON object:",
         R"(> --endpoint '{"path": "/api/v1/user/*", "methods": ["GET"]}')",
         "For the latter, the following fields are supported:",
         "- path: The path to match (supports ?, * and ** wildcards)",
         "- methods: The HTTP method to match (case-insensitive)",
         "- status: The HTTP status code to match. Can be an integer, a string with X denoting a "
         "wildcard (e.g., 2XX), or a list of the former two.",
         "- operationId: The operation ID to match (supports ?, and * wildcards)"},
    .required = true,
    .bind = bind<&OpenApiArgs::endpoint>};
// Optional beside the document. When it is given, the language can be inferred from it, which is
// why k_oad_language is not required.
const OptionRow k_oad_code{.name = "code",
                           .kind = Kind::Repeated,
                           .value_name = "CODE",
                           .help = "Client code",
                           .file = true,
                           .bind = bind<&OpenApiArgs::code>};
// The row cannot tell whether the code given settles the language, so a command line without one
// passes here and the question is left to the building of the job.
const OptionRow k_oad_language{
    .name = "language",
    .short_name = 'l',
    .kind = Kind::Value,
    .value_name = "LANGUAGE",
    .help = k_pact_language,
    .long_help = {k_pact_language,
                  "If solely generating a Pact from an OpenAPI document, the language must be "
                  "specified. Otherwise, the language will be inferred from the client code "
                  "provided."},
    .suggest = language_names,
    .bind = bind<&OpenApiArgs::language>};
// Shares its name with the `--openapi` option of `generate`, but its document goes to
// OpenApiArgs::spec and not to GenerateArgs::openapi. Code that looks for a document has to
// consider both places.
const grammar::CommandRow k_openapi_command{
    .name = "openapi",
    .aliases = {"oad"},
    .about = "Generate a Pact from a OpenAPI document",
    .long_about = {"Generate a Pact from a OpenAPI document",
                   "This command generates a Pact from a OpenAPI  document. The OpenAPI document "
                   "can be in either JSON or YAML format. The input can also be a URL to a "
                   "OpenAPI  document in which case the  document will be downloaded and used."},
    .options = {&k_oad_spec, &k_oad_endpoint, &k_oad_code, &k_oad_language,
                &k_required_output<&OpenApiArgs::output>},
    .listed = false};

// ---- generate client-code

const OptionRow k_cc_code{.name = "CODE",
                          .kind = Kind::Positionals,
                          .help = "Client code",
                          .file = true,
                          .bind = bind<&ClientCodeArgs::code>};
// The field is an optional, so a language left out can be told from one that was given, and
// inference is tried only for the former.
const OptionRow k_cc_language{
    .name = "language",
    .short_name = 'l',
    .kind = Kind::Value,
    .value_name = "LANGUAGE",
    .help = k_pact_language,
    .long_help = {k_pact_language,
                  "If not provided, the language will be inferred from the client code provided."},
    .suggest = language_names,
    .bind = bind<&ClientCodeArgs::language>};
// The files are bare arguments, not values of a `--code` option; `code` is here another name of
// the subcommand itself.
const grammar::CommandRow k_client_code{
    .name = "client-code",
    .aliases = {"code", "cc"},
    .about = "Generate Pact tests from client code",
    .long_about = {"Generate Pact tests from client code",
                   "This allows for the processing of client code in order to generate Pact "
                   "tests. Corvane's AI will attempt to identify the specific interactions "
                   "between the client and the server, and generate the Pact tests using the "
                   "client code as a reference."},
    .options = {&k_cc_code, &k_cc_language, &k_required_output<&ClientCodeArgs::output>},
    .listed = false};

}  // namespace

// The extern declaration in generate.hpp gives this constant external linkage; by default a const
// at namespace scope is private to its source file. An option row has no effect until its address
// is in this list, and a subcommand added here also needs a branch in `arguments`, or its values
// would be dropped.
const grammar::CommandRow k_command{
    .name = "generate",
    .about = "Pact generation",
    .long_about = {"Pact generation",
                   "Generate one or more Pacts using Corvane AI. A number of different generation "
                   "commands are available, based on the input data."},
    .options = {&k_output, &k_language, &k_request, &k_response, &k_code, &k_openapi, &k_endpoint,
                &k_template, &k_instructions, &k_dry_run, &k_prune, &k_out_dir, &k_plan,
                &k_max_credits, &k_jobs, &k_force, &k_no_prune},
    .subcommands = {&k_request_response, &k_openapi_command, &k_client_code}};

GenerateArgs arguments(const grammar::Matches& matches) {
  // The result of `chosen` is dereferenced untested, so this may be called only when `generate` is
  // the command that was matched. Its own options are collected whether or not a subcommand
  // follows.
  auto args = collect<GenerateArgs>(*matches.chosen(k_command));
  // At most one branch runs, as the variant holds the arguments of one subcommand. With none
  // chosen it stays empty, and the generation works from the options of `generate` itself.
  if (const auto* rr = matches.chosen(k_request_response)) {
    args.subcommand = collect<RequestResponseArgs>(*rr);
  } else if (const auto* oad = matches.chosen(k_openapi_command)) {
    args.subcommand = collect<OpenApiArgs>(*oad);
  } else if (const auto* cc = matches.chosen(k_client_code)) {
    args.subcommand = collect<ClientCodeArgs>(*cc);
  }
  // Two `--endpoint` options without `--out-dir` are reported as a repeated option, just as if the
  // row took a single value; in a batch they are all kept.
  if (args.endpoints.size() > 1 && !args.out_dir) {
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::Repeated,
                              .option = grammar::display(k_endpoint)};
  }
  // Has to come after the subcommand is collected above, as it looks at the result. The reason is
  // worded to stand where the name of a conflicting option would.
  if (args.dry_run && args.subcommand) {
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::Conflict,
                              .option = "--dry-run",
                              .reason = "the generate subcommands"};
  }
  return args;
}

}  // namespace corvane_ai::commands::generate
