/*
 * Turns the words of a command line into a typed Cli value, or into an exit code with the text for
 * stdout and stderr. A Grammar declares the commands on a CLI11 tree and keeps their help texts in
 * maps keyed by the address of each command or option. CLI11 matches the words first, then
 * finish() converts the matched strings into command arguments. Help, version and usage errors
 * travel as exceptions that Grammar::parse turns into exits. Options are bound to members and
 * callbacks hold references, so a Grammar must stay where it was built and serves one parse.
 */
#include "cli.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include "commands/inputs.hpp"
#include "error.hpp"
#include "printer/color.hpp"
#include "util/common.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

// These names are both the CLI11 group of an option and the key by which the help picks its rows;
// the two group names with the longer wording are also printed as section titles.
constexpr const char* k_global_group = "Global options";
constexpr const char* k_own_group = "Options";
constexpr const char* k_config_group = "Shared configuration arguments";
constexpr const char* k_program = "corvane-ai";

// What the help shows of an option beyond what CLI11 records.
struct OptionDoc {
  // Shown by -h. In the --help form the first paragraph of long_help takes its place, so that
  // paragraph has to work as a summary too.
  std::string help;
  std::vector<std::string> long_help;  // further paragraphs, shown by --help
  std::vector<std::pair<std::string, std::string>> possible_values;
  // Text for the help alone. The working default is set elsewhere, by a member's initial value or
  // by value_or, and the two must be kept in step.
  std::string default_value;
  // Also for display alone: naming a variable here does not make it read. That takes envname() on
  // the option or code in resolve_global_options().
  std::string env;
  bool hidden = false;
};

// Both names grow from the parent's entry as subcommands are added. display_name starts from the
// fixed program name, while usage_name starts from the name the program was run under, so usage
// lines match what the user typed.
struct CommandDoc {
  std::string display_name;             // "corvane-ai-generate", shown by --version
  std::string usage_name;               // "corvane-ai generate", shown in usage lines
  std::string about;                    // shown by -h
  std::vector<std::string> long_about;  // paragraphs shown by --help
};

// Thrown by a flag's callback in the middle of CLI11's parse, which abandons the rest of the
// command line. `app` is the command whose own flag was met, so its help is the one printed.
struct HelpRequested {
  const CLI::App* app;
  bool long_form;
};

struct VersionRequested {
  const CLI::App* app;
};

// Escape sequences for help output; only used when the stream takes colour.
struct Styles {
  // While this is false the methods return their text unchanged, so callers build one string for
  // both cases without testing for colour.
  bool on = false;
  std::string apply(std::string_view text, std::string_view codes) const {
    if (!on) return std::string(text);
    // The closing code resets every attribute, not just the ones set here. Styled pieces must
    // therefore be joined side by side; text styled inside other styled text would end the outer
    // style early.
    return fmt::format("{}{}\x1b[0m", codes, text);
  }
  std::string header(std::string_view text) const { return apply(text, "\x1b[1m\x1b[4m\x1b[33m"); }
  std::string literal(std::string_view text) const { return apply(text, "\x1b[32m"); }
  std::string placeholder(std::string_view text) const { return apply(text, "\x1b[37m"); }
  std::string error_label(std::string_view text) const { return apply(text, "\x1b[1m\x1b[31m"); }
  std::string valid(std::string_view text) const { return apply(text, "\x1b[1m\x1b[4m\x1b[32m"); }
  std::string invalid(std::string_view text) const { return apply(text, "\x1b[1m\x1b[31m"); }
};

// A usage error found after CLI11 accepted the command line.
struct UsageError {
  // May span several lines. style_message() reads its layout: quoted words on the first line, then
  // indented lines with accepted values or a tip.
  std::string message;
};

const std::vector<std::pair<std::string, std::string>> k_format_values = {
    {"human", "Human-readable format"},
    {"json", "JSON format"},
    {"toml", "TOML format"},
};

// Shared by `generate` and its request-response subcommand, so both show the same text.
const OptionDoc k_response_doc = {
    .help = "Response",
    .long_help = {"Response",
                  "The response portion of the interaction. As with the request, the format is "
                  "very flexible."}};

const std::vector<std::pair<std::string, std::string>> k_color_values = {
    {"auto",
     "Enables colored output only when the output is going to a terminal or TTY with support"},
    {"always", "Enables colored output regardless of the detected environment"},
    {"never", "Disables colored output"},
};

// Letter case is ignored, so "Yes" and "ON" count as true. A word in neither list, the empty
// string included, gives nullopt and leaves the error to the caller. The unsigned char parameter
// keeps bytes above 127 in the range tolower accepts.
std::optional<bool> parse_bool_word(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"y", "yes", "t", "true", "on", "1"}) {
    if (value == word) return true;
  }
  for (const char* word : {"n", "no", "f", "false", "off", "0"}) {
    if (value == word) return false;
  }
  return std::nullopt;
}

// "-l=java" means "-l java", as it does for long options; CLI11 alone would
// take "=java" as the value.
std::vector<std::string> split_short_option_values(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const auto& arg : args) {
    // A single dash, one letter and an equals sign are required: "-l=java" becomes "-l" and
    // "java", and "-l=" becomes "-l" and an empty word. Words such as "--language=java" or
    // "-vl=java" pass unchanged.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '=') {
      words.push_back(arg.substr(0, 2));
      words.push_back(arg.substr(3));
    } else {
      words.push_back(arg);
    }
  }
  return words;
}

// Declares the command line, parses it once and renders help and errors from the same
// declarations. The CLI11 tree owns its commands and options; pointers to them kept in the members
// are borrowed and serve as map keys.
class Grammar {
 public:
  explicit Grammar(std::string program_name) : m_program(std::move(program_name)) {
    m_root.name(m_program);
    // The root's entry must exist before a subcommand is added, because add_subcommand() looks up
    // the parent's names with at(), which throws when there is no entry.
    m_docs[&m_root] = {k_program,
                       m_program,
                       "Corvane's AI tool",
                       {"Corvane AI CLI",
                        "Command line interface for Corvane's AI assistant, helping developers "
                        "write Pacts.",
                        "All command line arguments can be alternatively set via environment "
                        "variables by converting the argument name to uppercase and prefixing "
                        "with `CORVANE_AI`.  For example, `--verbose` can be set with "
                        "`CORVANE_AI_VERBOSE=1`."}};
    prepare(m_root);
    // Zero commands is accepted at this level so that finish() can report the missing one in its
    // own words, with the list of commands.
    m_root.require_subcommand(0, 1);
    define_global_options();

    add_command("generate", {"Pact generation",
                             "Generate one or more Pacts using Corvane AI. A number of different "
                             "generation commands are available, based on the input data."});
    define_config(
        add_command("config", {"Configuration management",
                               "Corvane AI CLI supports two levels of configuration: user and "
                               "local. The local configuration takes precedence over the user "
                               "configuration."}));
    add_command("status", {"Check AI feature access and credits",
                           "This command allows the user to check if they have access to the AI "
                           "feature and view information about their AI credits (total, used, "
                           "and remaining)."});
    add_command("version", {"Version information"});
    add_command("review",
                {"Pact Review", "Review one or more pacts using Corvane AI (currently in beta)."});
    // `help` is added directly and not through add_command(), so it gets no -h or -V flags and is
    // not among the commands that finish() chooses from.
    m_help =
        m_root.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    m_help->set_help_flag();
    // Collects the words after `help` as a path through the tree: "help config get" gives
    // {"config", "get"}. The option is not passed to document(), so it has no row in the help.
    m_help->add_option("COMMAND", m_help_path);
    m_docs[m_help] = {std::string(k_program) + "-help",
                      m_program + " help",
                      "Print this message or the help of the given subcommand(s)",
                      {"Print this message or the help of the given subcommand(s)"}};
    // These look up their command by name, so they have to run after the add_command() calls
    // above.
    define_generate();
    define_review();
  }

  // `args` starts with the program name. With nothing after it the short help goes to stderr with
  // exit code 2; help that was asked for goes to stdout with code 0.
  ParseResult parse(const std::vector<std::string>& args) {
    if (args.size() <= 1) {
      return ParseExit{2, "", render_help(m_root, false, styles_for(STDERR_FILENO))};
    }
    // Kept as typed, since describe() searches it for a flag's value that CLI11's message leaves
    // out.
    m_args = args;
    auto words = split_short_option_values(args);
    // CLI11 takes the words of a vector from its back, so they are handed over in reverse.
    // Stopping one short of rend() leaves out the program name: {prog, a, b} becomes {b, a}.
    std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
    try {
      m_root.parse(reversed);
      // Inside the try block on purpose: converting the matched values throws UsageError, which
      // must end in the same exit as CLI11's own errors.
      return finish();
    } catch (const HelpRequested& request) {
      return ParseExit{0, render_help(*request.app, request.long_form, styles_for(STDOUT_FILENO)),
                       ""};
    } catch (const VersionRequested& request) {
      return ParseExit{0,
                       fmt::format("{} {}\n", m_docs.at(request.app).display_name,
                                   version::display(version::current_version())),
                       ""};
    } catch (const UsageError& error) {
      // The usage line printed with the error is that of the innermost command reached, so a
      // mistake in `config get` shows how `config get` is used.
      return usage_error(deepest_selected(), error.message);
    } catch (const CLI::ParseError& error) {
      return usage_error(deepest_selected(), describe(error));
    }
  }

 private:
  // Help and version answer as soon as they are met, whatever else is wrong.
  void prepare(CLI::App& app) {
    // Removes CLI11's built-in help flag; -h and --help are then declared as two flags, since they
    // print different lengths of help.
    app.set_help_flag();
    // A command hands options it does not know to its parent, which is what lets global options
    // stand after the command name and the options of `config` after its subcommand.
    app.fallthrough();
    // The callbacks keep a reference to the command. That holds because CLI11 keeps subcommands on
    // the heap and the root is a member of this object.
    auto* short_help = app.add_flag_callback("-h", [&app] { throw HelpRequested{&app, false}; });
    auto* long_help = app.add_flag_callback("--help", [&app] { throw HelpRequested{&app, true}; });
    auto* version = app.add_flag_callback("-V,--version", [&app] { throw VersionRequested{&app}; });
    // Runs the callback when the flag is met instead of at the end of the parse. Without it, an
    // error elsewhere on the line could be reported in place of the help.
    for (auto* option : {short_help, long_help, version}) option->trigger_on_parse();
  }

  // For top-level commands. The list filled here is what finish() searches for the chosen command,
  // and a new entry also needs its branch in command_for().
  CLI::App* add_command(const std::string& name, std::vector<std::string> about) {
    auto* sub = add_subcommand(m_root, name, std::move(about));
    m_commands.push_back(sub);
    return sub;
  }

  // The long help is the short help followed by the further paragraphs.
  CLI::App* add_subcommand(CLI::App& parent, const std::string& name,
                           std::vector<std::string> about) {
    // Copied out first, because the whole vector is moved away in the next statement.
    auto short_about = about.front();
    return add_subcommand(parent, name, std::move(short_about), std::move(about));
  }

  CLI::App* add_subcommand(CLI::App& parent, const std::string& name, std::string about,
                           std::vector<std::string> long_about) {
    // The short text is stored in CLI11 as well, since the "Commands:" list in the parent's help
    // prints the description held there.
    auto* sub = parent.add_subcommand(name, about);
    prepare(*sub);
    // This reference stays valid while the next statement inserts the new entry, because inserting
    // into a std::map does not move the existing ones.
    const auto& parent_doc = m_docs.at(&parent);
    m_docs[sub] = {parent_doc.display_name + "-" + name, parent_doc.usage_name + " " + name,
                   std::move(about), std::move(long_about)};
    return sub;
  }

  // Registers the help text of an option and sets its group. An option that skips this call still
  // parses but has no row in the help. A hidden one gets an empty group and keeps its entry, which
  // option_entries() passes over.
  CLI::Option* document(CLI::Option* option, OptionDoc doc, const char* group = k_global_group) {
    option->group(doc.hidden ? "" : group);
    m_option_docs[option] = std::move(doc);
    return option;
  }

  // An option of a subcommand that takes a value shown as <VALUE_NAME>.
  CLI::Option* value_option(CLI::App& app, const std::string& names, const std::string& value_name,
                            OptionDoc doc) {
    // No variable is bound: the value stays in the option and is fetched after the parse by
    // value_of() and its relatives. The option text is the "<OUTPUT>" part that usage lines and
    // error messages print. Giving such an option twice is an error, which describe() rewords.
    return document(app.add_option(names)->option_text("<" + value_name + ">"), std::move(doc),
                    k_own_group);
  }

  // A value option that may be given several times, one value each time.
  CLI::Option* repeated_option(CLI::App& app, const std::string& names,
                               const std::string& value_name, OptionDoc doc) {
    // Binding a vector makes the option repeatable. CLI11 keeps a reference to that vector, so the
    // storage is a deque, whose elements stay in place when more are added at the end. Refusing
    // extra arguments makes "-c a b" take `a` and leave `b` to be parsed by itself.
    auto* option = app.add_option(names, m_lists.emplace_back())
                       ->option_text("<" + value_name + ">")
                       ->allow_extra_args(false);
    return document(option, std::move(doc), k_own_group);
  }

  CLI::Option* flag_option(CLI::App& app, const std::string& names, OptionDoc doc) {
    return document(app.add_flag(names), std::move(doc), k_own_group);
  }

  // Either option without the other fails the parse with a RequiresError, which describe() words
  // as a missing argument.
  static void both_need(CLI::Option* first, CLI::Option* second) {
    first->needs(second);
    second->needs(first);
  }

  void define_global_options() {
    auto* quiet = document(m_root.add_flag("-q,--quiet", m_global.quiet),
                           {.help = "Do not print any output to stdout"});
    auto* verbose = document(
        m_root.add_flag("-v,--verbose", m_verbose_count),
        {.help = "Use verbose output",
         .long_help = {"Use verbose output.",
                       "You can configure fine-grained logging using the `CORVANE_AI_LOG` "
                       "environment variable. (See the \"Logging\" section of the README for the "
                       "directive syntax.)"}});
    quiet->excludes(verbose);
    verbose->excludes(quiet);
    // The pointers of the two TLS flags are kept because their order on the command line decides
    // which one holds.
    m_native_tls = document(
        m_root.add_flag("--native-tls", m_global.native_tls),
        {.help = "Load TLS certificates from the platform's native certificate store",
         .long_help = {"Load TLS certificates from the platform's native certificate store.",
                       "By default, Corvane AI loads certificates from its built-in set of trust "
                       "roots, a reliable set taken from Mozilla's root programme. Using them "
                       "improves portability and performance (especially on macOS).",
                       "However, in some cases, you may want to use the platform's native "
                       "certificate store, especially if you're relying on a corporate trust "
                       "root (e.g., for a mandatory proxy) that's included in your system's "
                       "certificate store."},
         .env = "CORVANE_NATIVE_TLS"});
    m_no_native_tls =
        document(m_root.add_flag("--no-native-tls", m_global.no_native_tls),
                 {.help = "Disable loading TLS certificates from the platform's native certificate",
                  .hidden = true});
    // CLI11 is given no list of valid choices; resolve_global_options() compares the word itself
    // and words the error.
    document(m_root.add_option("--color", m_color)->option_text("<COLOR_CHOICE>"),
             {.help = "Control colors in output",
              .possible_values = k_color_values,
              .default_value = "auto"});
    auto* no_progress = document(m_root.add_flag("--no-progress", m_global.no_progress),
                                 {.help = "Hide progress bars"});
    m_config_file_option = document(
        m_root.add_option("--config-file", m_config_file)
            ->option_text("<CONFIG_FILE>")
            ->envname("PACT_CONFIG_FILE"),
        {.help = "Configuration file",
         .long_help = {"Configuration file",
                       "Path to the configuration file. If not provided, the CLI will look "
                       "for and merge the local and user configuration files, with the local "
                       "configuration taking precedence."},
         .env = "PACT_CONFIG_FILE"});
    // Flags take no value: `--quiet=false` must not quietly mean the opposite.
    for (auto* flag : {quiet, verbose, m_native_tls, m_no_native_tls, no_progress}) {
      flag->disable_flag_override();
    }
  }

  // Builds the paragraphs shared by the two --endpoint options. They differ in the JSON example,
  // in the name of the status field and in whether the descriptions line up in a column.
  static std::vector<std::string> endpoint_help(const std::string& json_example,
                                                const std::string& status_name, bool aligned) {
    auto item = [&](const std::string& name, const std::string& text) {
      std::string label = "- " + name + ":";
      // In the aligned form the label is padded to 20 characters: "- path:" has 7 and gets 13
      // spaces, "- status_codes:" has 15 and gets 5. A label longer than 20 would wrap the
      // unsigned subtraction, so field names must stay short.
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

  static OptionDoc output_doc(const std::string& help) {
    return {.help = help,
            .long_help = {help, "Output path for the generated file, or - for stdout."}};
  }

  // The summary is repeated as the first long paragraph, because --help drops `help` when long
  // paragraphs exist.
  static OptionDoc language_doc(const std::string& help, const std::string& detail) {
    return {.help = help, .long_help = {help, detail}};
  }

  // None of the options of `generate` itself is marked required, so the parser accepts the command
  // without inputs. The subcommands declare options of the same names on their own CLI11 object,
  // and those are matched first once the subcommand has been named.
  void define_generate() {
    auto& app = *m_root.get_subcommand("generate");
    constexpr const char* k_languages =
        "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, Swift, and "
        "PHP.";
    value_option(app, "-o,--output", "OUTPUT", output_doc("Output"));
    value_option(app, "-l,--language", "LANGUAGE",
                 {.help = "Language to write the Pacts in",
                  .long_help = {"Language to write the Pacts in",
                                "The language in which the generated Pacts should be written. If "
                                "this is left empty, the language will be inferred from other "
                                "inputs, if possible.",
                                k_languages}});
    auto* request = value_option(
        app, "--request", "REQUEST",
        {.help = "Request",
         .long_help = {"Request",
                       "The request portion of the interaction to be tested. The format is very "
                       "flexible, and can be a simple HTTP/1.1 payload, a portion of a Gherkin "
                       "scenario, an extract from a HAR file, or even part of a server access.",
                       "This flag must be accompanied by a corresponding `--response` flag."}});
    auto* response = value_option(app, "--response", "RESPONSE", k_response_doc);
    both_need(request, response);
    repeated_option(app, "-c,--code", "CODE",
                    {.help = "Code relevant to the Pact generation",
                     .long_help = {"Code relevant to the Pact generation",
                                   "A file containing code pertinent to the generation of the "
                                   "Pact. The code may contain the implementation of the API "
                                   "client, or data models associated with the interaction, or "
                                   "anything else which may be relevant.",
                                   "This flag can be specified multiple times to include multiple "
                                   "files."}});
    auto* openapi = value_option(
        app, "--openapi", "OPENAPI",
        {.help = "OpenAPI document from which the Pact should be generated",
         .long_help = {"OpenAPI document from which the Pact should be generated.",
                       "Since OpenAPI documents can be quite large, this must be accompanied "
                       "with the `--endpoint` flag to specify which interactions should be "
                       "generated.",
                       "The OpenAPI document can be stored in either JSON or YAML format, and "
                       "should be a valid OpenAPI 3+ document, though there is limited support "
                       "for earlier formats."}});
    auto* endpoint = value_option(
        app, "--endpoint", "ENDPOINT",
        {.help = "Endpoint(s) to generate Pacts for",
         .long_help = endpoint_help(
             R"({"path": "/api/v1/user/*", "methods": ["GET"], "status_codes": ["2XX"]})",
             "status_codes", true)});
    // An OpenAPI document without an endpoint, or an endpoint without a document, is refused
    // during the parse.
    both_need(openapi, endpoint);
    value_option(app, "--template", "TEMPLATE",
                 {.help = "Template for the Pact generation",
                  .long_help = {"Template for the Pact generation",
                                "This allows you to specify a template file that will be used as "
                                "a template by the Corvane AI for test generation. The template "
                                "can help ensure that the generated Pact tests align with your "
                                "coding standards, frameworks, test structure, and overall code "
                                "style.",
                                "For best results, ensure the template is concise and "
                                "well-structured. You may use comments to provide additional "
                                "context or instructions to guide the output."}});
    value_option(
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

    // The older subcommands stay usable but are not listed.
    constexpr const char* k_pact_language = "Language to write the Pact(s) in";
    auto* rr = add_subcommand(app, "request-response",
                              {"Generate a Pact from a HTTP request and response",
                               "This command generates a Pact from a HTTP request and response "
                               "pair."});
    // The empty group is what hides the command from listings, usage lines and tips. The parser
    // and `help` still find it under its name or its alias.
    rr->alias("rr")->group("");
    value_option(*rr, "--request", "REQUEST",
                 {.help = "Request",
                  .long_help = {"Request",
                                "The request portion of the interaction to be tested. The format "
                                "is very flexible, and can be a simple HTTP/1.1 payload, a "
                                "portion of a Gherkin scenario, an extract from a HAR file, or "
                                "even part of a server access log."}})
        ->required();
    value_option(*rr, "--response", "RESPONSE", k_response_doc)->required();
    value_option(*rr, "-l,--language", "LANGUAGE",
                 language_doc(k_pact_language,
                              "As the Pact is generated from the language-agnostic request and "
                              "response, the language must be specified."))
        ->required();
    value_option(*rr, "-o,--output", "OUTPUT", output_doc("Output location"))->required();

    auto* oad = add_subcommand(app, "openapi",
                               {"Generate a Pact from a OpenAPI document",
                                "This command generates a Pact from a OpenAPI  document. The "
                                "OpenAPI document can be in either JSON or YAML format. The input "
                                "can also be a URL to a OpenAPI  document in which case the  "
                                "document will be downloaded and used."});
    oad->alias("oad")->group("");
    // Both spellings are accepted; the first one is what help, usage and error texts show.
    value_option(*oad, "--spec,--openapi", "SPEC", {.help = "OpenAPI document"})->required();
    value_option(*oad, "--endpoint", "ENDPOINT",
                 {.help = "Endpoint(s) to generate Pacts for",
                  .long_help = endpoint_help(R"({"path": "/api/v1/user/*", "methods": ["GET"]})",
                                             "status", false)})
        ->required();
    repeated_option(*oad, "--code", "CODE", {.help = "Client code"});
    value_option(*oad, "-l,--language", "LANGUAGE",
                 language_doc(k_pact_language,
                              "If solely generating a Pact from an OpenAPI document, the language "
                              "must be specified. Otherwise, the language will be inferred from "
                              "the client code provided."));
    value_option(*oad, "-o,--output", "OUTPUT", output_doc("Output location"))->required();

    auto* cc = add_subcommand(app, "client-code",
                              {"Generate Pact tests from client code",
                               "This allows for the processing of client code in order to "
                               "generate Pact tests. Corvane's AI will attempt to identify the "
                               "specific interactions between the client and the server, and "
                               "generate the Pact tests using the client code as a reference."});
    cc->alias("code")->alias("cc")->group("");
    // A positional without dashes that takes several files. It is not required, so the usage shows
    // it as "[CODE]..." and the list can be empty.
    document(cc->add_option("CODE", m_lists.emplace_back()), {.help = "Client code"}, k_own_group);
    value_option(*cc, "-l,--language", "LANGUAGE",
                 language_doc(k_pact_language,
                              "If not provided, the language will be inferred from the client "
                              "code provided."));
    value_option(*cc, "-o,--output", "OUTPUT", output_doc("Output location"))->required();
  }

  void define_review() {
    auto& app = *m_root.get_subcommand("review");
    value_option(app, "--test", "PACT_TESTS",
                 {.help = "Pact tests",
                  .long_help = {"Pact tests.",
                                "Specify the Pact tests to be reviewed by Corvane AI. You can "
                                "provide the test content as a string or use the `@{path}` "
                                "shorthand to read from a file. The file path can be absolute or "
                                "relative to the current working directory."}})
        ->required();
    constexpr const char* k_code_help =
        "A file containing code relevant to the Pact test under review. The code may contain the "
        "implementation of the API client, or data models associated with the interaction, or "
        "anything else which may be relevant";
    repeated_option(app, "-c,--code", "CODE",
                    {.help = k_code_help,
                     .long_help = {std::string(k_code_help) + ".",
                                   "This flag can be specified multiple times to include multiple "
                                   "files."}});
    value_option(
        app, "--format", "FORMAT",
        {.help = "Output format", .possible_values = k_format_values, .default_value = "human"});
    auto flag = [&](const std::string& name, const std::string& help, const std::string& detail) {
      // The help line gets its full stop here for the long form, while -h shows it without one.
      flag_option(app, name, {.help = help, .long_help = {help + ".", detail}});
    };
    flag("--apply", "Automatically apply all generated recommendations to the test file",
         "When this flag is enabled, Corvane AI will modify the file in-place by applying all "
         "suggested changes.");
    flag("--allow-no-vcs", "Allows applying recommendations even if the file is not tracked by Git",
         "By default, applying recommendations requires the file to be part of a Git repository. "
         "Use this flag to override that check.");
    flag("--allow-dirty",
         "Allows applying recommendations even if the file has uncommitted changes",
         "This bypasses the check that prevents modifications when there are local changes not "
         "yet committed to Git.");
    flag("--allow-staged", "Allows applying recommendations even if there are staged changes",
         "This allows changes to be applied even when there are pending updates staged for commit "
         "in Git.");
    value_option(app, "-l,--language", "LANGUAGE",
                 language_doc("Language of the Pact tests",
                              "The language of the Pact test file. The language will be inferred "
                              "from file extension or by inspecting the files' contents; but if "
                              "neither is possible, this field can be used to override the "
                              "language."));
    // Adds a third paragraph to the entry stored by the value_option() call just above, so it has
    // to come after that call.
    m_option_docs[app.get_option("--language")].long_help.push_back(
        "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, Swift, and "
        "PHP.");
    flag("--dry-run", "Print the review request instead of sending it",
         "The request is built and checked as a real run would (with --apply, the Git checks run "
         "too) and printed as JSON; nothing is sent and no credits are spent.");
  }

  // ---- turning the matched values into command arguments

  static const CLI::Option* find_option(const CLI::App& app, const std::string& name) {
    // Gives null for an unknown name instead of throwing, which lets the callers treat it as an
    // absent option.
    return app.get_option_no_throw(name);
  }

  // Gives nullopt when the option was not used. If there are several results, the last one is
  // taken.
  static std::optional<std::string> value_of(const CLI::App& app, const std::string& name) {
    const auto* option = find_option(app, name);
    if (option == nullptr || option->count() == 0) return std::nullopt;
    return option->results().back();
  }

  // Values come back in the order of the command line; an unused option gives an empty list.
  static std::vector<std::string> values_of(const CLI::App& app, const std::string& name) {
    const auto* option = find_option(app, name);
    if (option == nullptr) return {};
    return option->results();
  }

  // Free text must be UTF-8: it goes into requests as JSON text.
  static std::optional<std::string> text_of(const CLI::App& app, const std::string& name) {
    // The check belongs to values that are text in themselves. Paths go through input_of() and
    // output_of(), which pass them on without it.
    auto value = value_of(app, name);
    if (value && !util::is_valid_utf8(*value)) {
      throw UsageError{fmt::format("invalid value for '{}': invalid UTF-8 was detected",
                                   option_display(app, name))};
    }
    return value;
  }

  // "--name <VALUE>" as shown in usage lines.
  static std::string option_display(const CLI::App& app, const std::string& name) {
    // An option that is not positional must have a long name, since front() is called on that
    // list. "--language" comes out as "--language <LANGUAGE>", a positional as its bare name.
    const auto* option = find_option(app, name);
    if (option == nullptr || option->get_positional()) return name;
    return "--" + option->get_lnames().front() + " " + option->get_option_text();
  }

  template <typename Parse>
  static auto parse_value(const CLI::App& app, const std::string& name, const std::string& value,
                          Parse parse) {
    // Checked ahead of the conversion, because a failure there puts the value into the message.
    // The refusal here leaves the value out.
    if (!util::is_valid_utf8(value)) {
      throw UsageError{fmt::format("invalid value for '{}': invalid UTF-8 was detected",
                                   option_display(app, name))};
    }
    try {
      return parse(value);
    } catch (const Error& error) {
      // The conversion's own Error becomes a usage error that names the value and the option, so
      // it ends with the usage line and exit code 2. Exceptions of other types pass through.
      throw UsageError{fmt::format("invalid value '{}' for '{}': {}", value,
                                   option_display(app, name), error.message())};
    }
  }

  // The name handed to the stream, without the value part that option_display() adds: "--openapi"
  // or "CODE". The option must exist, as there is no null test here.
  static std::string stream_name(const CLI::App& app, const std::string& name) {
    const auto* option = find_option(app, name);
    return option->get_positional() ? option->get_name() : "--" + option->get_lnames().front();
  }

  template <typename Stream>
  static Stream open_stream(const CLI::App& app, const std::string& name,
                            const std::string& value) {
    try {
      // The choice is made at compile time, so one template serves both kinds: input is opened and
      // output is checked while arguments are still being parsed, before a command runs.
      if constexpr (std::is_same_v<Stream, commands::inputs::InputStream>) {
        return commands::inputs::InputStream::open(stream_name(app, name), value);
      } else {
        return commands::inputs::OutputStream::check(stream_name(app, name), value);
      }
    } catch (const Error& error) {
      // The message is kept as it is, since the stream was given the option's name and value to
      // put into it.
      throw UsageError{error.message()};
    }
  }

  // Absence is not an error here and gives nullopt. Required options are enforced by the parser
  // before this is called.
  static std::optional<commands::inputs::InputStream> input_of(const CLI::App& app,
                                                               const std::string& name) {
    auto value = value_of(app, name);
    if (!value) return std::nullopt;
    return open_stream<commands::inputs::InputStream>(app, name, *value);
  }

  static std::vector<commands::inputs::InputStream> inputs_of(const CLI::App& app,
                                                              const std::string& name) {
    std::vector<commands::inputs::InputStream> streams;
    for (const auto& value : values_of(app, name)) {
      // The streams are opened in command-line order, and the first failure ends the parse with
      // that file's error.
      streams.push_back(open_stream<commands::inputs::InputStream>(app, name, value));
    }
    return streams;
  }

  static std::optional<commands::inputs::OutputStream> output_of(const CLI::App& app,
                                                                 const std::string& name) {
    auto value = value_of(app, name);
    if (!value) return std::nullopt;
    return open_stream<commands::inputs::OutputStream>(app, name, *value);
  }

  // Options the parser already required are present.
  template <typename T>
  static T present(std::optional<T> value) {
    // There is no test for an empty optional, so the option behind it must be declared with
    // required(); without that this is undefined behaviour. Moving the value out also suits types
    // that cannot be copied.
    return std::move(*value);
  }

  // Copies the matched values of `generate` into its argument struct, then adds those of a
  // subcommand if one was named. The fields are filled in sequence, so with several bad values the
  // first one in this order is reported.
  static commands::generate::GenerateArgs generate_args(const CLI::App& app) {
    namespace generate = commands::generate;
    generate::GenerateArgs args;
    args.output = output_of(app, "--output");
    args.language = text_of(app, "--language");
    args.request = input_of(app, "--request");
    args.response = input_of(app, "--response");
    args.code = inputs_of(app, "--code");
    args.openapi = input_of(app, "--openapi");
    args.endpoint = text_of(app, "--endpoint");
    args.test_template = input_of(app, "--template");
    // The converter is passed as a function, so its Error comes back as a usage error naming
    // --instructions.
    if (auto value = value_of(app, "--instructions")) {
      args.instructions =
          parse_value(app, "--instructions", *value, commands::inputs::text_or_file);
    }
    // Lookup by name works whether or not the subcommand was used; parsed() tells the difference.
    // With none used, args.subcommand keeps its initial value and the fields above carry the whole
    // request.
    const auto* rr = app.get_subcommand("request-response");
    const auto* oad = app.get_subcommand("openapi");
    const auto* cc = app.get_subcommand("client-code");
    if (rr->parsed()) {
      // Each present() here rests on a required() in define_generate(). Loosening an option there
      // means changing the matching field here as well.
      args.subcommand = generate::RequestResponseArgs{
          .request = present(input_of(*rr, "--request")),
          .response = present(input_of(*rr, "--response")),
          .language = present(text_of(*rr, "--language")),
          .output = present(output_of(*rr, "--output")),
      };
    } else if (oad->parsed()) {
      args.subcommand = generate::OpenApiArgs{
          .spec = present(input_of(*oad, "--spec")),
          .endpoint = present(text_of(*oad, "--endpoint")),
          .code = inputs_of(*oad, "--code"),
          .language = text_of(*oad, "--language"),
          .output = present(output_of(*oad, "--output")),
      };
    } else if (cc->parsed()) {
      args.subcommand = generate::ClientCodeArgs{
          .code = inputs_of(*cc, "CODE"),
          .language = text_of(*cc, "--language"),
          .output = present(output_of(*cc, "--output")),
      };
    }
    return args;
  }

  static commands::review::ReviewArgs review_args(const CLI::App& app) {
    commands::review::ReviewArgs args;
    // --test is required, so its value is there. It may carry the "@" shorthand, which the
    // converter handles.
    args.test = parse_value(app, "--test", present(value_of(app, "--test")),
                            commands::inputs::path_with_at_prefix);
    args.code = inputs_of(app, "--code");
    // An absent option means "human", the default announced in the help.
    auto format = value_of(app, "--format").value_or("human");
    if (format == "human") {
      args.format = commands::OutputFormat::Human;
    } else if (format == "json") {
      args.format = commands::OutputFormat::Json;
    } else if (format == "toml") {
      args.format = commands::OutputFormat::Toml;
    } else {
      // The indented "[possible values: ...]" line follows the layout that style_message()
      // recognises, so each value gets its own colour on a terminal.
      throw UsageError{fmt::format(
          "invalid value '{}' for '--format <FORMAT>'\n  [possible values: human, json, toml]",
          format)};
    }
    // A flag takes no value: "--apply=false" must not pass for "--apply".
    auto flag = [&](const std::string& name) {
      // A bare flag leaves the result "true". "--apply=false" leaves "false" and is refused here
      // by name, since count() alone would read it as the flag being set.
      for (const auto& result : find_option(app, name)->results()) {
        if (result != "true") {
          throw UsageError{fmt::format(
              "unexpected value '{}' for '{}' found; no more were expected", result, name)};
        }
      }
      return find_option(app, name)->count() > 0;
    };
    args.apply = flag("--apply");
    args.allow_no_vcs = flag("--allow-no-vcs");
    args.allow_dirty = flag("--allow-dirty");
    args.allow_staged = flag("--allow-staged");
    args.language = text_of(app, "--language");
    args.dry_run = flag("--dry-run");
    return args;
  }

  // The options of `config` are shared by its subcommands and accepted before
  // or after them.
  void define_config(CLI::App* config) {
    // As with the root, a missing subcommand is let through so that config_args() can report it
    // with the full command name.
    config->require_subcommand(0, 1);
    std::vector<CLI::Option*> scopes = {
        document(config->add_flag("--env", m_config.env),
                 {.help = "Environment configuration",
                  .long_help = {"Environment configuration",
                                "Configuration resulting from environment variables."}},
                 k_config_group),
        document(config->add_flag("--local", m_config.local),
                 {.help = "Use the local configuration file",
                  .long_help = {"Use the local configuration file",
                                "The local configuration file is the .pact.toml or pact.toml file "
                                "located within the current directory, or one of its parent "
                                "directories. It takes precedence over the user configuration "
                                "file."}},
                 k_config_group),
        document(config->add_flag("--user", m_config.user),
                 {.help = "Use the user configuration file",
                  .long_help = {"Use the user configuration file",
                                "The user configuration file is stored within the user's "
                                "configuration directory for Pact (e.g., "
                                "~/.config/pact/config.toml on Unix, or "
                                "%APPDATA%\\pact\\config.toml on Windows).",
                                "The user configuration file is used to store values shared "
                                "across all projects, though it can be overridden by the local "
                                "configuration file."}},
                 k_config_group),
        document(config->add_flag("--explicit", m_config.explicit_file),
                 {.help = "Explicit configuration file",
                  .long_help = {"Explicit configuration file",
                                "This flag must be used in conjunction with the `--config-file` "
                                "flag or the `PACT_CONFIG_FILE` environment variable."}},
                 k_config_group),
    };
    // Every pair among the four scope flags is made exclusive, so config_args() can test them one
    // after another without a rule of precedence.
    for (auto* scope : scopes) {
      for (auto* other : scopes) {
        if (other != scope) scope->excludes(other);
      }
    }
    document(
        config->add_option("--format", m_config.format)->option_text("<FORMAT>"),
        {.help = "Output format", .possible_values = k_format_values, .default_value = "human"},
        k_config_group);

    // Uses the overload with a separate short text, which keeps the one-line description free to
    // differ from the first long paragraph, as it does for `set`.
    m_config.get = add_subcommand(
        *config, "get", "Get a configuration value",
        {"Get a configuration value", "Prints the value of the specified configuration key."});
    document(m_config.get->add_option("KEY", m_config.key)->required(),
             {.help = "The configuration key to get"}, k_own_group);
    // `get` and `set` store KEY in the same member. That works because at most one subcommand of
    // `config` can be used.
    m_config.set = add_subcommand(
        *config, "set", "Set a configuration value",
        {"Set a configuration value.",
         "By default, this will set the value in the local configuration file. Use the `--user` "
         "flag to set the value in the user configuration file instead."});
    document(m_config.set->add_option("KEY", m_config.key)->required(),
             {.help = "The configuration key to set"}, k_own_group);
    document(m_config.set->add_option("VALUE", m_config.value)->required(),
             {.help = "The configuration value to set"}, k_own_group);
    m_config.list = add_subcommand(*config, "list", "List all configuration values",
                                   {"List all configuration values", "This shows the effective"});
    document(m_config.list->add_flag("--show-source", m_config.show_source),
             {.help = "Along with the configuration values, show the source of each value "
                      "(local, global, or system)"},
             k_own_group);
  }

  commands::config::ConfigArgs config_args() const {
    using namespace commands::config;
    ConfigArgs args;
    // At most one of these flags is set, as they exclude one another. With none set the scope
    // keeps the initial value of ConfigArgs.
    if (m_config.env) args.scope = Scope::Environment;
    if (m_config.local) args.scope = Scope::Local;
    if (m_config.user) args.scope = Scope::User;
    if (m_config.explicit_file) args.scope = Scope::Explicit;
    if (m_config.format == "json") {
      args.format = commands::OutputFormat::Json;
    } else if (m_config.format == "toml") {
      args.format = commands::OutputFormat::Toml;
    } else if (m_config.format != "human") {
      throw UsageError{fmt::format(
          "invalid value '{}' for '--format <FORMAT>'\n  [possible values: human, json, toml]",
          m_config.format)};
    }
    // Keys and values end up in TOML text, which must be UTF-8.
    for (const auto& [name, text] :
         {std::pair{"<KEY>", &m_config.key}, std::pair{"<VALUE>", &m_config.value}}) {
      // Both texts are tested whatever the action is. One that the chosen subcommand does not take
      // is still the empty string and passes.
      if (!util::is_valid_utf8(*text)) {
        throw UsageError{fmt::format("invalid value for '{}': invalid UTF-8 was detected", name)};
      }
    }
    if (m_config.get->parsed()) {
      args.action = GetArgs{m_config.key};
    } else if (m_config.set->parsed()) {
      args.action = SetArgs{m_config.key, m_config.value};
    } else if (m_config.list->parsed()) {
      args.action = ListArgs{m_config.show_source};
    } else {
      // The parent of `get` is the `config` command itself, so the message names it as typed, such
      // as 'corvane-ai config'.
      throw UsageError{fmt::format("'{}' requires a subcommand but one was not provided",
                                   m_docs.at(m_config.get->get_parent()).usage_name)};
    }
    return args;
  }

  // Runs once CLI11 has accepted the words. It finds the command, settles the global options and
  // then converts the command's own values, so a bad --color is reported ahead of a bad command
  // argument.
  ParseResult finish() {
    // Comes first because `help` is not in m_commands and would otherwise be taken for a missing
    // command.
    if (m_help->parsed()) return help_subcommand();
    CLI::App* chosen = nullptr;
    // The root allows a single subcommand, so at most one entry is marked as parsed.
    for (auto* sub : m_commands) {
      if (sub->parsed()) chosen = sub;
    }
    if (chosen == nullptr) {
      auto extras = m_root.remaining();
      if (!extras.empty()) throw UsageError{unrecognized_subcommand(m_root, extras.front())};
      std::vector<std::string> names;
      for (const auto* sub : visible_subcommands(m_root)) names.push_back(sub->get_name());
      throw UsageError{
          fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                      m_program, fmt::join(names, ", "))};
    }
    resolve_global_options();
    // The global options are copied into the result, so the returned value does not depend on this
    // object.
    Cli cli{command_for(*chosen), m_global};
    return cli;
  }

  Command command_for(const CLI::App& app) {
    const auto& name = app.get_name();
    if (name == "generate") return generate_args(app);
    if (name == "config") return config_args();
    if (name == "status") return commands::status::StatusArgs{};
    if (name == "review") return review_args(app);
    // `version` is the one name left at this point. A command added without a branch of its own
    // would also end up here.
    return VersionArgs{};
  }

  // Completes m_global from the raw members that CLI11 filled. It must run before m_global is
  // copied into the result.
  void resolve_global_options() {
    // The count is capped before it is narrowed to one byte: 300 becomes 255, where a plain cast
    // would wrap to 44.
    m_global.verbose = static_cast<std::uint8_t>(std::min<std::int64_t>(m_verbose_count, 255));
    if (m_color == "auto") {
      m_global.color = ColorChoice::Auto;
    } else if (m_color == "always") {
      m_global.color = ColorChoice::Always;
    } else if (m_color == "never") {
      m_global.color = ColorChoice::Never;
    } else {
      throw UsageError{
          fmt::format("invalid value '{}' for '--color <COLOR_CHOICE>'\n  [possible "
                      "values: auto, always, never]",
                      m_color)};
    }
    // The count separates an option given with an empty value, which is an error, from one that
    // was left out, which is fine.
    if (m_config_file_option->count() > 0 && m_config_file.empty()) {
      throw UsageError{
          "a value is required for '--config-file <CONFIG_FILE>' but none was supplied"};
    }
    if (!m_config_file.empty()) m_global.config_file = std::filesystem::path(m_config_file);

    // The later of the two TLS flags on the command line wins.
    if (m_global.native_tls && m_global.no_native_tls) {
      // CLI11 lists the options here in the order they were met. Searching from the back gives the
      // distance to the latest use, so the smaller number is the later flag: for "--native-tls
      // --no-native-tls" the distances are 1 and 0, and the second flag holds.
      const auto& order = m_root.parse_order();
      auto last = [&](const CLI::Option* option) {
        return std::find(order.rbegin(), order.rend(), option) - order.rbegin();
      };
      bool native_last = last(m_native_tls) < last(m_no_native_tls);
      // Exactly one of the two stays set, so later code does not meet the contradictory pair from
      // the command line.
      m_global.native_tls = native_last;
      m_global.no_native_tls = !native_last;
    }
    // The test is on the use of the flag, not on its final value. A --native-tls that lost to a
    // later --no-native-tls still keeps the variable from being read.
    if (m_native_tls->count() == 0) {
      if (auto value = util::env_var("CORVANE_NATIVE_TLS")) {
        auto flag = parse_bool_word(*value);
        // A word that is not a boolean is an error and not a silent false; the message names the
        // flag that the variable stands for.
        if (!flag) {
          throw UsageError{fmt::format(
              "invalid value '{}' for '--native-tls': value was not a boolean", *value)};
        }
        m_global.native_tls = *flag;
      }
    }
  }

  // Walks from the root one word at a time. With no words it shows the root's help, and a word
  // that matches nothing is reported against the command reached so far.
  ParseResult help_subcommand() {
    const CLI::App* target = &m_root;
    for (const auto& name : m_help_path) {
      const CLI::App* next = nullptr;
      // The filter that accepts everything is needed because get_subcommands() without one returns
      // just the commands used on this command line.
      for (const auto* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
        // check_name() also knows aliases, so "help generate rr" reaches a subcommand that the
        // listings leave out.
        if (sub->check_name(name)) next = sub;
      }
      if (next == nullptr) throw UsageError{unrecognized_subcommand(*target, name)};
      target = next;
    }
    return ParseExit{0, render_help(*target, true, styles_for(STDOUT_FILENO)), ""};
  }

  std::string unrecognized_subcommand(const CLI::App& parent, const std::string& name) const {
    std::vector<std::string> names;
    // Suggestions come from the visible commands, so a hidden one is not offered as a tip.
    for (const auto* sub : visible_subcommands(parent)) names.push_back(sub->get_name());
    return fmt::format("unrecognized subcommand '{}'{}", name, tip("subcommand", name, names));
  }

  // A hint at the known name closest to a mistyped one, if one is close.
  static std::string tip(std::string_view kind, const std::string& typed,
                         const std::vector<std::string>& known) {
    const std::string* best = nullptr;
    // A name must score strictly above 0.7 to be suggested. The bar then rises to the best score
    // so far, which also means that of two equal scores the earlier name wins.
    double best_score = 0.7;
    for (const auto& name : known) {
      auto score = jaro(typed, name);
      if (score > best_score) {
        best_score = score;
        best = &name;
      }
    }
    if (best == nullptr) return "";
    // The blank line and the indented "tip:" form are what style_message() looks for when it
    // colours the suggestion.
    return fmt::format("\n\n  tip: a similar {} exists: '{}'", kind, *best);
  }

  // Jaro similarity: 1 for equal texts, 0 for texts with nothing in common.
  static double jaro(std::string_view a, std::string_view b) {
    // Settled first because the formula at the end divides by both lengths.
    if (a.empty() || b.empty()) return a == b ? 1.0 : 0.0;
    // Equal characters count as a match only within this distance: lengths 8 and 6 give 8 / 2 - 1
    // = 3. For two single characters the half is already 0, and the test below keeps the unsigned
    // value from wrapping.
    auto window = std::max(a.size(), b.size()) / 2;
    window = window > 0 ? window - 1 : 0;
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Clamped at both ends, since i - window would wrap below zero near the start.
      auto from = i > window ? i - window : 0;
      auto to = std::min(b.size(), i + window + 1);
      for (auto j = from; j < to; ++j) {
        // A character of `b` is used for one match at most, so repeated letters are not counted
        // twice.
        if (b_matched[j] || a[i] != b[j]) continue;
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
    if (matches == 0) return 0.0;
    std::size_t transpositions = 0;
    // Walks the matched characters of both texts in step and counts the places where they differ.
    // Both sides hold the same number of matches, so the inner search for the next one in `b`
    // stays within its bounds.
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
      if (!a_matched[i]) continue;
      while (!b_matched[j]) ++j;
      if (a[i] != b[j++]) ++transpositions;
    }
    double m = static_cast<double>(matches);
    // Two swapped letters are counted at two places, hence the halving. For "stauts" against
    // "status" there are 6 matches and 2 differing places, giving (1 + 1 + 5/6) / 3 = 0.94, enough
    // for a tip.
    return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
  }

  // Follows the commands actually used down to the innermost one, or stays at the root. It also
  // works after a failed parse, because CLI11 marks a command as used when it enters it.
  const CLI::App* deepest_selected() const {
    const CLI::App* app = &m_root;
    while (true) {
      auto selected = app->get_subcommands();
      if (selected.empty()) return app;
      app = selected.back();
    }
  }

  // Rephrases CLI11's messages in the tool's own voice where they are vague.
  std::string describe(const CLI::ParseError& error) const {
    // Sorts errors by exception type and then by fixed phrases in CLI11's text. A message whose
    // phrase is not found falls through to the end and keeps the library's wording, so these
    // phrases need checking when CLI11 is changed.
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      auto colon = message.find(": ");
      // The unexpected words follow the colon, separated by spaces. The first one is reported and
      // the others are dropped.
      auto extras = colon == std::string::npos ? message : message.substr(colon + 2);
      auto first = extras.substr(0, extras.find(' '));
      // With no command chosen yet, a word without a dash is taken for a mistyped command name.
      if (deepest_selected() == &m_root && !first.starts_with("-")) {
        return unrecognized_subcommand(m_root, first);
      }
      std::vector<std::string> names;
      // Names are gathered for long options only; for a short option or a plain word the list
      // stays empty and there is no tip.
      if (first.starts_with("--")) {
        // Parents are included because their options are accepted after the subcommand too.
        for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
          for (const auto* option : app->get_options()) {
            for (const auto& name : option->get_lnames()) names.push_back("--" + name);
          }
        }
      }
      return fmt::format("unexpected argument '{}' found{}", first, tip("argument", first, names));
    }
    constexpr std::string_view k_missing = "the following required arguments were not provided:";
    constexpr std::string_view k_required = " is required";
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        message.ends_with(k_required)) {
      // What precedes the phrase is the name alone: "--output" is completed to "--output
      // <OUTPUT>", and a positional such as KEY is shown as "<KEY>".
      auto name = message.substr(0, message.size() - k_required.size());
      return fmt::format("{}\n  {}", k_missing,
                         name.front() == '-' ? option_spec(name) : "<" + name + ">");
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
      auto pos = message.find(" requires ");
      if (pos != std::string::npos) {
        // The text reads "A requires B", and B is the one that is missing. The 10 is the length of
        // " requires " with its spaces.
        return fmt::format("{}\n  {}", k_missing, option_spec(message.substr(pos + 10)));
      }
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
      auto pos = message.find(" excludes ");
      if (pos != std::string::npos) {
        // " excludes " is 10 characters long as well, so both names are cut out around it.
        return fmt::format("the argument '{}' cannot be used with '{}'", message.substr(0, pos),
                           message.substr(pos + 10));
      }
    }
    constexpr std::string_view k_flag_value = " was given a disallowed flag override";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        message.ends_with(k_flag_value)) {
      // The flag's name stands in this message without its dashes, so they are put back before
      // searching for it.
      auto flag = "--" + message.substr(0, message.size() - k_flag_value.size());
      // CLI11 does not report the value it refused, so it is recovered from the words as typed:
      // "--quiet=false" yields "false". If no word matches, the value is shown empty.
      auto given = std::find_if(m_args.begin(), m_args.end(), [&](const std::string& arg) {
        return arg.starts_with(flag + "=");
      });
      auto value = given == m_args.end() ? std::string() : given->substr(flag.size() + 1);
      return fmt::format("unexpected value '{}' for '{}' found; no more were expected", value,
                         flag);
    }
    // The remaining mismatches begin with the option's name and a colon. The name is looked up
    // from the innermost command outwards to find its value text.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
      auto name = message.substr(0, message.find(':'));
      for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
        const auto* option = app->get_option_no_throw(name);
        if (option == nullptr) continue;
        // A phrase decides the case: " missing" means the option came without its value, "At Most"
        // that it was given too often.
        if (message.find(" missing") != std::string::npos) {
          return fmt::format("a value is required for '{} {}' but none was supplied", name,
                             option->get_option_text());
        }
        if (message.find("At Most") != std::string::npos) {
          return fmt::format("the argument '{} {}' cannot be used multiple times", name,
                             option->get_option_text());
        }
      }
    }
    // The message is printed after "error:", so its capital letter is lowered.
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
    return message;
  }

  // "--name <VALUE>" of an option of the selected command or its parents.
  std::string option_spec(const std::string& name) const {
    for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
      const auto* option = app->get_option_no_throw(name);
      if (option == nullptr) continue;
      // A flag has no option text and is shown by its name alone. A name unknown to the whole
      // chain comes back unchanged.
      auto text = option->get_option_text();
      return text.empty() ? name : name + " " + text;
    }
    return name;
  }

  // Every usage error takes this form: the marked message, the usage line of the given command and
  // a pointer to --help, on stderr with exit code 2. Colour is therefore decided by stderr, not
  // stdout.
  ParseExit usage_error(const CLI::App* app, const std::string& message) const {
    auto styles = styles_for(STDERR_FILENO);
    return ParseExit{
        2, "",
        fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n",
                    styles.error_label("error:"), style_message(message, styles),
                    styles.header("Usage:"), usage_line(*app, styles), styles.literal("--help"))};
  }

  // Marks up a usage error: the quoted words of its first line are what the
  // user got wrong, except an option named after "'...' for", and the indented
  // lines below list what would have been accepted.
  static std::string style_message(const std::string& message, const Styles& styles) {
    // The markup below adds escape codes and changes no words, so plain output can return the
    // message as it is.
    if (!styles.on) return message;
    auto end = message.find('\n');
    std::string_view first(message.data(), end == std::string::npos ? message.size() : end);
    std::string out;
    std::size_t at = 0;
    while (true) {
      // Takes the quoted parts from left to right. A quote without a partner ends the loop, and
      // the text from there on is copied unmarked.
      auto open = first.find('\'', at);
      auto close = open == std::string_view::npos ? open : first.find('\'', open + 1);
      if (close == std::string_view::npos) break;
      auto before = first.substr(at, open - at);
      auto quoted = first.substr(open + 1, close - open - 1);
      // In "invalid value 'x' for '--color <COLOR_CHOICE>'" the text between the two quoted parts
      // is exactly " for ", so the second is an option's name and not the mistake. The test on
      // `at` makes sure that a quoted part came before.
      bool names_option = before == " for " && at > 0;
      out += before;
      out += "'" + (names_option ? styles.literal(quoted) : styles.invalid(quoted)) + "'";
      at = close + 1;
      // What follows a colon is a reason, not something the user typed.
      if (first.substr(at).starts_with(":")) break;
    }
    out += first.substr(at);
    if (end == std::string::npos) return out;
    std::string_view rest = std::string_view(message).substr(end);
    for (std::size_t line_end; !rest.empty(); rest.remove_prefix(line_end)) {
      // Each piece starts with its own newline, so the search begins one character later. A blank
      // line is then a piece of just "\n" and is copied unchanged by the last branch.
      line_end = rest.find('\n', 1);
      if (line_end == std::string_view::npos) line_end = rest.size();
      auto line = rest.substr(0, line_end);
      auto list = line.find(": ");
      if (line.starts_with("\n  [") && line.ends_with("]") && list != std::string_view::npos) {
        out += line.substr(0, list + 2);
        // Leaves the text between the colon and the closing bracket; the 3 stands for ": " and
        // "]". For the format error this is "human, json, toml", which the loop colours item by
        // item while the commas stay plain.
        auto items = line.substr(list + 2, line.size() - list - 3);
        for (std::size_t comma; !items.empty();) {
          comma = items.find(", ");
          out += styles.valid(items.substr(0, comma));
          if (comma == std::string_view::npos) break;
          out += ", ";
          items.remove_prefix(comma + 2);
        }
        out += "]";
      } else if (auto quote = line.find(" '");
                 line.starts_with("\n  tip: ") && line.ends_with("'")) {
        // The marked part lies between " '" and the quote that ends the line, so the quotes
        // themselves stay uncoloured.
        out += std::string(line.substr(0, quote + 2)) +
               styles.valid(line.substr(quote + 2, line.size() - quote - 3)) + "'";
      } else if (line.starts_with("\n  ")) {
        // The other indented lines are the missing arguments, such as "--output <OUTPUT>", and are
        // coloured whole.
        out += "\n  " + styles.valid(line.substr(3));
      } else {
        out += line;
      }
    }
    return out;
  }

  static Styles styles_for(int fd) { return Styles{printer::color_enabled(fd)}; }

  // "[OPTIONS]" covers the optional ones; required options are written out after it, then the
  // positionals, then "<COMMAND>" when there are listed subcommands. For `review` this gives
  // "review [OPTIONS] --test <PACT_TESTS>".
  std::string usage_line(const CLI::App& app, const Styles& styles) const {
    std::string line = styles.literal(m_docs.at(&app).usage_name) + " [OPTIONS]";
    for (const auto* option : app.get_options()) {
      if (option->get_positional() || !option->get_required()) continue;
      line += " " + styles.literal("--" + option->get_lnames().front()) + " " +
              styles.placeholder(option->get_option_text());
    }
    for (const auto* option : app.get_options()) {
      if (option->get_positional()) line += " " + positional_spec(*option);
    }
    // Hidden subcommands do not count, so `generate` shows no "<COMMAND>" although it has some.
    if (&app != m_help && !visible_subcommands(app).empty()) line += " <COMMAND>";
    return line;
  }

  // <NAME> when required, [NAME] otherwise; "..." when it takes several values.
  static std::string positional_spec(const CLI::Option& option) {
    // KEY is required and gives "<KEY>"; the list of client code files is optional and gives
    // "[CODE]...".
    auto spec =
        option.get_required() ? "<" + option.get_name() + ">" : "[" + option.get_name() + "]";
    return option.get_expected_max() > 1 ? spec + "..." : spec;
  }

  static std::vector<const CLI::App*> visible_subcommands(const CLI::App& app) {
    std::vector<const CLI::App*> visible;
    for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      // An empty group marks a hidden command, which is how define_generate() keeps the older ones
      // out of the listings.
      if (!sub->get_group().empty()) visible.push_back(sub);
    }
    return visible;
  }

  // One row of a help section. The text is held twice because escape codes take up characters but
  // no columns, so widths must be measured on the plain copy.
  struct Entry {
    std::string spec;  // unstyled, for alignment
    std::string styled_spec;
    std::string help;
    std::vector<std::string> details;  // long form only
  };

  // The fallback variable with the value it holds now, if any.
  static std::string env_note(const std::string& name) {
    // An unset variable is shown with nothing after the equals sign.
    return fmt::format("[env: {}={}]", name, util::env_var(name.c_str()).value_or(""));
  }

  // Builds the rows of one group of one command, in the order the options were declared. The short
  // form packs everything into one line; the long form keeps further paragraphs, values and
  // defaults apart as details.
  std::vector<Entry> option_entries(const CLI::App& app, std::string_view group, bool long_form,
                                    const Styles& styles) const {
    std::vector<Entry> entries;
    for (const auto* option : app.get_options()) {
      auto doc = m_option_docs.find(option);
      // Skips the -h, --help and -V flags too, since they have no entry in the map; render_help()
      // adds their rows by hand. Positionals have a section of their own.
      if (doc == m_option_docs.end() || doc->second.hidden || option->get_positional()) continue;
      if (option->get_group() != group) continue;
      const auto& snames = option->get_snames();
      const auto& lnames = option->get_lnames();
      // Without a short name, four spaces stand in for "-x, " so that the long names line up.
      std::string flags = snames.empty() ? "    " : "-" + snames.front() + ", ";
      std::string styled = snames.empty() ? "    " : styles.literal("-" + snames.front()) + ", ";
      if (!lnames.empty()) {
        flags += "--" + lnames.front();
        styled += styles.literal("--" + lnames.front());
      }
      // True for options that take a value. Flags have a type size of 0 in CLI11 and get no value
      // name.
      if (option->get_expected_max() > 0 && option->get_type_size() != 0) {
        flags += " " + option->get_option_text();
        styled += " " + styles.placeholder(option->get_option_text());
      } else if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ||
                 option == m_root.get_option_no_throw("--verbose")) {
        flags += "...";
        styled += "...";
      }
      Entry entry{flags, styled, doc->second.help, {}};
      const auto& d = doc->second;
      if (long_form) {
        // The first long paragraph replaces the short help and the others become details, so the
        // summary is not printed twice.
        if (!d.long_help.empty()) {
          entry.help = d.long_help.front();
          entry.details.assign(d.long_help.begin() + 1, d.long_help.end());
        }
        if (!d.possible_values.empty()) {
          // The longest value sets the column: with "always" at 6 characters, "auto" is followed
          // by the colon and 3 spaces, so the descriptions start at the same place.
          std::size_t width = 0;
          for (const auto& [value, _] : d.possible_values) width = std::max(width, value.size());
          std::string block = "Possible values:";
          for (const auto& [value, help] : d.possible_values) {
            block += fmt::format("\n- {}:{}{}", styles.literal(value),
                                 std::string(width - value.size() + 1, ' '), help);
          }
          entry.details.push_back(block);
        }
        // Default and variable share one closing line, with a space between them when both are
        // there.
        std::string tail;
        if (!d.default_value.empty()) tail += fmt::format("[default: {}]", d.default_value);
        if (!d.env.empty()) tail += (tail.empty() ? "" : " ") + env_note(d.env);
        if (!tail.empty()) entry.details.push_back(tail);
      } else {
        // In the short form these notes follow the help on its line: "Control colors in output
        // [default: auto] [possible values: auto, always, never]".
        if (!d.default_value.empty()) entry.help += fmt::format(" [default: {}]", d.default_value);
        if (!d.possible_values.empty()) {
          std::string values;
          for (const auto& [value, _] : d.possible_values) {
            values += (values.empty() ? "" : ", ") + value;
          }
          entry.help += fmt::format(" [possible values: {}]", values);
        }
        if (!d.env.empty()) entry.help += " " + env_note(d.env);
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Gathers the sections first and prints them afterwards, because the column of the short form
  // depends on the widest row of them all. The command must have an entry in m_docs, or at()
  // throws.
  std::string render_help(const CLI::App& app, bool long_form, const Styles& styles) const {
    const auto& doc = m_docs.at(&app);
    std::string out;
    if (long_form) {
      for (const auto& paragraph : doc.long_about) out += paragraph + "\n\n";
    } else {
      out += doc.about + "\n\n";
    }
    out += styles.header("Usage:") + " " + usage_line(app, styles) + "\n";

    std::vector<std::pair<std::string, std::vector<Entry>>> sections;
    std::vector<Entry> commands;
    for (const auto* sub : visible_subcommands(app)) {
      if (&app == m_help) break;
      commands.push_back(
          {sub->get_name(), styles.literal(sub->get_name()), sub->get_description(), {}});
    }
    if (!commands.empty()) sections.emplace_back("Commands:", std::move(commands));

    std::vector<Entry> arguments;
    for (const auto* option : app.get_options()) {
      auto doc = m_option_docs.find(option);
      if (!option->get_positional() || doc == m_option_docs.end()) continue;
      // Positionals show their short help in both forms, as their rows are made without details.
      auto spec = positional_spec(*option);
      arguments.push_back({spec, styles.literal(spec), doc->second.help, {}});
    }
    if (!arguments.empty()) sections.emplace_back("Arguments:", std::move(arguments));

    // Looks at all documented options of the program and not just at those of this command.
    bool has_long = std::any_of(m_option_docs.begin(), m_option_docs.end(),
                                [](const auto& d) { return !d.second.long_help.empty(); });
    std::vector<Entry> options;
    if (&app != m_help) {
      // These rows are written by hand because prepare() registers the flags without documenting
      // them, and because -h and --help are two flags shown as one. `help` has neither and gets no
      // rows.
      options.push_back({"-h, --help",
                         styles.literal("-h") + ", " + styles.literal("--help"),
                         long_form  ? "Print help (see a summary with '-h')"
                         : has_long ? "Print help (see more with '--help')"
                                    : "Print help",
                         {}});
      options.push_back({"-V, --version",
                         styles.literal("-V") + ", " + styles.literal("--version"),
                         "Print version",
                         {}});
    }
    auto own = option_entries(app, k_own_group, long_form, styles);
    options.insert(options.end(), own.begin(), own.end());
    sections.emplace_back("Options:", std::move(options));
    // Options a command shares with its subcommands show in their help too.
    for (const auto* outer = &app; outer != nullptr && outer != &m_root;
         outer = outer->get_parent()) {
      sections.emplace_back(std::string(k_config_group) + ":",
                            option_entries(*outer, k_config_group, long_form, styles));
    }
    if (&app != m_help) {
      // Read from the root whichever command is shown, since that is where the global options are
      // declared.
      sections.emplace_back(std::string(k_global_group) + ":",
                            option_entries(m_root, k_global_group, long_form, styles));
    }

    std::size_t width = 0;
    for (const auto& [_, entries] : sections) {
      for (const auto& entry : entries) width = std::max(width, entry.spec.size());
    }
    for (const auto& [title, entries] : sections) {
      if (entries.empty()) continue;
      out += "\n" + styles.header(title) + "\n";
      bool is_commands = title == "Commands:";
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // In the long form an entry takes several lines, with its text indented below it. The list
        // of commands stays in columns in both forms.
        if (long_form && !is_commands) {
          out += "  " + entry.styled_spec + "\n";
          out += indent(entry.help) + "\n";
          for (const auto& detail : entry.details) out += "\n" + indent(detail) + "\n";
          // No blank line after the last entry, because the next section's title brings its own.
          if (i + 1 < entries.size()) out += "\n";
        } else {
          // Commands are aligned among themselves, other rows across all sections. The padding is
          // the column less the plain width plus 2: "status" beside "generate" gets 8 - 6 + 2 = 4
          // spaces. The column is a maximum over these rows, so the subtraction cannot wrap.
          std::size_t column = is_commands ? command_width(entries) : width;
          out += "  " + entry.styled_spec + std::string(column - entry.spec.size() + 2, ' ') +
                 entry.help + "\n";
        }
      }
    }
    return out;
  }

  static std::size_t command_width(const std::vector<Entry>& entries) {
    std::size_t width = 0;
    for (const auto& entry : entries) width = std::max(width, entry.spec.size());
    return width;
  }

  static std::string indent(const std::string& text) {
    // The indent is repeated after each newline, so a block such as the possible values keeps its
    // lines under one another. Long lines are not wrapped.
    std::string out = "          ";
    for (char c : text) {
      out += c;
      if (c == '\n') out += "          ";
    }
    return out;
  }

  std::string m_program;
  // Owns the whole tree of commands and options; the raw pointers in the members below point into
  // it.
  CLI::App m_root;
  CLI::App* m_help = nullptr;
  std::vector<CLI::App*> m_commands;
  std::map<const CLI::App*, CommandDoc> m_docs;
  std::map<const CLI::Option*, OptionDoc> m_option_docs;
  CLI::Option* m_native_tls = nullptr;
  CLI::Option* m_no_native_tls = nullptr;
  CLI::Option* m_config_file_option = nullptr;
  std::vector<std::string> m_args;
  // Partly written by CLI11 through bound flags during the parse and completed by
  // resolve_global_options(). It is not ready to use in between.
  GlobalArgs m_global;
  std::int64_t m_verbose_count = 0;
  // Starts as the default word, so an absent --color takes the same path as "--color auto".
  std::string m_color = "auto";
  std::string m_config_file;
  std::vector<std::string> m_help_path;
  // Targets bound by define_config() and read by config_args() after the parse. The three pointers
  // tell which action was chosen; the rest are the values, with the initial ones standing for
  // options not given.
  struct ConfigInputs {
    CLI::App* get = nullptr;
    CLI::App* set = nullptr;
    CLI::App* list = nullptr;
    bool env = false;
    bool local = false;
    bool user = false;
    bool explicit_file = false;
    bool show_source = false;
    std::string format = "human";
    std::string key;
    std::string value;
  } m_config;
  std::deque<std::vector<std::string>> m_lists;  // storage of repeated options
};

}  // namespace

ParseResult parse_cli(const std::vector<std::string>& args) {
  // Keeps the last part of the path, so "/usr/bin/corvane-ai" shows as "corvane-ai" in usage lines
  // and a renamed program shows its new name.
  std::string program =
      args.empty() ? k_program : std::filesystem::path(args[0]).filename().string();
  // A path that is empty or ends in a separator has no file name, and the usage lines need one.
  if (program.empty()) program = k_program;
  // Built anew for each call, since the bound members keep the values of the parse they served.
  Grammar grammar(program);
  return grammar.parse(args);
}

}  // namespace corvane_ai
