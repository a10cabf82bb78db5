/*
 * Builds the CLI11 tree with its documentation, parses the words and turns the result into a Cli
 * or a ParseExit. parse_cli constructs a Grammar and calls parse, which hands the words to CLI11;
 * finish then applies the environment, resolves the global options and runs the chosen command's
 * conversion. Help, version and usage errors leave that path as exceptions, which parse turns into
 * text and an exit status. The free functions below the class are what conversions use to read
 * matched options back by name.
 */
#include "cli/grammar.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "text/utf8.hpp"
#include "types/file_input.hpp"
#include "version/version.hpp"

namespace corvane_ai::cli {

namespace {

// Thrown from an option callback to leave CLI11's parse at once, and caught in Grammar::parse.
// `app` points into the grammar's own tree, which is still alive there.
struct HelpRequested {
  const CLI::App* app;
  bool long_form;
};

struct VersionRequested {
  const CLI::App* app;
};

// "-l=java" means "-l java", as it does for long options; CLI11 alone would
// take "=java" as the value.
std::vector<std::string> split_short_option_values(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const auto& arg : args) {
    // Only a single dash, one character and '=' match: "-l=java" becomes "-l" and "java", "-l="
    // becomes "-l" and an empty word, and "--format=json" is left to CLI11.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '=') {
      words.push_back(arg.substr(0, 2));
      words.push_back(arg.substr(3));
    } else {
      words.push_back(arg);
    }
  }
  return words;
}

}  // namespace

// The order matters: the root's documentation comes first because add_subcommand builds each
// child's names from its parent's entry, and variables_note comes last because it describes
// options that must be declared by then.
Grammar::Grammar(std::string program_name, system::Environment env, ParseColors colors,
                 std::optional<std::vector<std::string>> commands)
    : m_program(std::move(program_name)), m_env(std::move(env)), m_colors(colors) {
  m_root.name(m_program);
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
  // Zero subcommands are allowed here so that finish can report a missing one itself, with the
  // list of commands.
  m_root.require_subcommand(0, 1);
  define_global_options();
  for (const auto& command : command_table()) {
    auto* app = add_subcommand(m_root, command.name, command.about);
    if (!command.listed) app->group("");
    bool wanted =
        !commands || std::find(commands->begin(), commands->end(), command.name) != commands->end();
    // An empty Convert marks a command left without its options; finish tests for it before
    // calling.
    m_commands.emplace_back(app, wanted ? command.define(*this, *app) : Convert{});
  }
  m_help =
      m_root.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  // This subcommand does not go through add_subcommand, so prepare adds no -h, --help or -V to it
  // and its documentation is entered by hand below.
  m_help->set_help_flag();
  positional_list(*m_help, "COMMAND");
  m_docs[m_help] = {std::string(k_program) + "-help",
                    m_program + " help",
                    "Print this message or the help of the given subcommand(s)",
                    {"Print this message or the help of the given subcommand(s)"}};
  m_docs[&m_root].long_about.push_back(variables_note());
}

ParseResult Grammar::parse(const std::vector<std::string>& args) {
  // The program path alone: the short help goes to standard error with the usage status 2. The
  // check also makes args.begin() + 1 valid below.
  if (args.size() <= 1) {
    return ParseExit{2, "", render_help(m_root, false, terminal::Styles{m_colors.err})};
  }
  m_words = split_short_option_values({args.begin() + 1, args.end()});
  // CLI11 reads from the back, and leaves there what it has not read.
  std::vector<std::string> unread(m_words.rbegin(), m_words.rend());
  try {
    // Must precede the parse: CLI11 would otherwise refuse a command line whose required option is
    // supplied by a variable.
    defer_requirements();
    m_root.parse(unread);
    return finish();
  } catch (const HelpRequested& request) {
    return ParseExit{
        0, render_help(*request.app, request.long_form, terminal::Styles{m_colors.out}), ""};
  } catch (const VersionRequested& request) {
    return ParseExit{0,
                     fmt::format("{} {}\n", m_docs.at(request.app).display_name,
                                 version::display(version::current_version())),
                     ""};
  } catch (const UsageError& error) {
    return usage_error(error);
  } catch (const CLI::ParseError& error) {
    // The parse shrinks `unread` in place, so its size now says how far CLI11 got when it refused.
    return usage_error(refusal(error, unread.size()));
  }
}

// Help and version answer as soon as they are met, whatever else is wrong.
void Grammar::prepare(CLI::App& app) {
  // Called without a name, this removes CLI11's built-in help flag, freeing -h and --help for the
  // separate flags below.
  app.set_help_flag();
  // An option a subcommand does not know is passed up to its parent, which is how `generate
  // --quiet` reaches the root's flag.
  app.fallthrough();
  // Options start with '-' everywhere: on Windows an argument such as the
  // root path "/api/ai/" is a value, never an option.
  app.allow_windows_style_options(false);
  auto* short_help = app.add_flag_callback("-h", [&app] { throw HelpRequested{&app, false}; });
  auto* long_help = app.add_flag_callback("--help", [&app] { throw HelpRequested{&app, true}; });
  auto* version = app.add_flag_callback("-V,--version", [&app] { throw VersionRequested{&app}; });
  // Without this the callbacks would wait until the words are parsed, and an earlier refusal could
  // hide the help.
  for (auto* option : {short_help, long_help, version}) option->trigger_on_parse();
}

CLI::App* Grammar::add_subcommand(CLI::App& parent, const std::string& name,
                                  std::vector<std::string> about) {
  // Copied before `about` is moved away, since the first paragraph also stays at the head of the
  // long help. The list must not be empty.
  auto short_about = about.front();
  return add_subcommand(parent, name, std::move(short_about), std::move(about));
}

CLI::App* Grammar::add_subcommand(CLI::App& parent, const std::string& name, std::string about,
                                  std::vector<std::string> long_about) {
  auto* sub = parent.add_subcommand(name, about);
  prepare(*sub);
  // Throws if the parent has no entry, so commands are declared from the top down. The reference
  // survives the insertion below because a std::map does not move its elements. Under the root,
  // "generate" yields "corvane-ai-generate" and "corvane-ai generate".
  const auto& parent_doc = m_docs.at(&parent);
  m_docs[sub] = {parent_doc.display_name + "-" + name, parent_doc.usage_name + " " + name,
                 std::move(about), std::move(long_about)};
  return sub;
}

CLI::Option* Grammar::document(CLI::Option* option, OptionDoc doc, const char* group) {
  // An empty group keeps the option out of the help while it still parses. `hidden` is read before
  // the documentation is moved into the map.
  option->group(doc.hidden ? "" : group);
  m_option_docs[option] = std::move(doc);
  return option;
}

// No variable is bound to the option: its value stays in CLI11's results until a conversion reads
// it with value_of.
CLI::Option* Grammar::value_option(CLI::App& app, const std::string& names,
                                   const std::string& value_name, OptionDoc doc) {
  return document(app.add_option(names)->option_text("<" + value_name + ">"), std::move(doc),
                  k_own_group);
}

// `-x a -x b` collects a and b, while in `-x a b` the b is not taken by -x.
CLI::Option* Grammar::repeated_option(CLI::App& app, const std::string& names,
                                      const std::string& value_name, OptionDoc doc) {
  // A list of values, one taken at each occurrence.
  auto* option = app.add_option(names)->expected(1, -1)->allow_extra_args(false)->option_text(
      "<" + value_name + ">");
  return document(option, std::move(doc), k_own_group);
}

CLI::Option* Grammar::flag(CLI::App& app, const std::string& names, OptionDoc doc,
                           const char* group) {
  return document(app.add_flag(names)->disable_flag_override(), std::move(doc), group);
}

ParseResult Grammar::finish() {
  if (m_help->parsed()) return help_subcommand();
  const std::pair<CLI::App*, Convert>* chosen = nullptr;
  for (const auto& command : m_commands) {
    // At most one command can match, because the root accepts no more than one subcommand.
    if (command.first->parsed()) chosen = &command;
  }
  // A grammar reduced to other commands: parse_cli asks the whole one.
  if (chosen != nullptr && !chosen->second) return ParseExit{};
  if (chosen == nullptr) {
    // Only the "--" that ends the options can be left over without an error.
    auto left = m_root.remaining();
    if (!left.empty()) throw unrecognized_subcommand(m_root, left.front());
    UsageError error{.kind = UsageError::Kind::MissingSubcommand, .word = m_program};
    for (const auto* sub : visible_subcommands(m_root)) error.accepted.push_back(sub->get_name());
    throw error;
  }
  // Comes before both readers below, which see variable values only once they are applied.
  // Requirements put off before the parse are checked here too.
  apply_environment();
  // Resolved ahead of the command's conversion, so a bad global value is reported before a bad
  // command value.
  auto global = resolve_global_options();
  return Cli{chosen->second(*this, *chosen->first), std::move(global)};
}

ParseResult Grammar::help_subcommand() {
  const CLI::App* target = &m_root;
  for (const auto& name : values_of(*m_help, "COMMAND")) {
    const CLI::App* next = nullptr;
    // The filter accepts everything, to walk the declared subcommands; without one, CLI11 returns
    // only those that were parsed.
    for (const auto* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->check_name(name)) next = sub;
    }
    // The error is raised against the deepest command reached, not the root. With no names at all
    // the loop is skipped and the root's help is shown.
    if (next == nullptr) throw unrecognized_subcommand(*target, name);
    target = next;
  }
  return ParseExit{0, render_help(*target, true, terminal::Styles{m_colors.out}), ""};
}

// ---- turning the matched values into command arguments

bool given(const CLI::App& app, const std::string& name) { return app.count(name) > 0; }

// Gives the last value matched, so a repeated option needs values_of instead. The name must be
// declared on `app`, as get_option throws for an unknown one.
std::optional<std::string> value_of(const CLI::App& app, const std::string& name) {
  const auto& results = app.get_option(name)->results();
  if (results.empty()) return std::nullopt;
  return results.back();
}

std::vector<std::string> values_of(const CLI::App& app, const std::string& name) {
  return app.get_option(name)->results();
}

std::string checked_text(const std::string& display, std::string value) {
  if (!text::is_valid_utf8(value)) {
    throw UsageError{.kind = UsageError::Kind::InvalidUtf8, .option = display};
  }
  return value;
}

std::optional<std::string> text_of(const CLI::App& app, const std::string& name) {
  auto value = value_of(app, name);
  if (!value) return value;
  return checked_text(option_display(app, name), std::move(*value));
}

std::string option_name(const CLI::Option& option) {
  // CLI11 reads no variable itself: its envname is set only on the options
  // apply_environment filled.
  if (!option.get_envname().empty()) return option.get_envname();
  if (option.get_positional()) return option.get_name(true);
  // The long name is preferred: "-q,--quiet" is reported as "--quiet".
  if (option.get_lnames().empty()) return "-" + option.get_snames().front();
  return "--" + option.get_lnames().front();
}

std::string option_display(const CLI::Option& option) {
  if (!option.get_envname().empty()) return option.get_envname();
  if (option.get_positional()) return "<" + option_name(option) + ">";
  // A value option carries its placeholder here, giving "--color <COLOR_CHOICE>"; a flag has none
  // and shows its name alone.
  const auto& text = option.get_option_text();
  return text.empty() ? option_name(option) : option_name(option) + " " + text;
}

std::string option_display(const CLI::App& app, const std::string& name) {
  return option_display(*app.get_option(name));
}

namespace {

template <typename Stream>
Stream open_stream(const CLI::App& app, const std::string& name, const std::string& value) {
  try {
    // The two branches return different types, so the unused one has to be discarded at compile
    // time.
    if constexpr (std::is_same_v<Stream, inputs::InputStream>) {
      return inputs::InputStream::open(option_name(*app.get_option(name)), value);
    } else {
      return inputs::OutputStream::check(option_name(*app.get_option(name)), value);
    }
  } catch (const Error& error) {
    // A stream that cannot be used thus ends as a usage error from parse, before any command runs.
    throw UsageError{.reason = error.message()};
  }
}

}  // namespace

std::optional<inputs::InputStream> input_of(const CLI::App& app, const std::string& name) {
  auto value = value_of(app, name);
  if (!value) return std::nullopt;
  return open_stream<inputs::InputStream>(app, name, *value);
}

// Keeps the order of the command line and stops at the first value that fails; nothing matched
// gives an empty list.
std::vector<inputs::InputStream> inputs_of(const CLI::App& app, const std::string& name) {
  std::vector<inputs::InputStream> streams;
  for (const auto& value : values_of(app, name)) {
    streams.push_back(open_stream<inputs::InputStream>(app, name, value));
  }
  return streams;
}

std::optional<inputs::OutputStream> output_of(const CLI::App& app, const std::string& name) {
  auto value = value_of(app, name);
  if (!value) return std::nullopt;
  return open_stream<inputs::OutputStream>(app, name, *value);
}

// CLI11's `needs` works in one direction, so a single call would still accept `second` without
// `first`.
void both_need(CLI::Option* first, CLI::Option* second) {
  first->needs(second);
  second->needs(first);
}

// At least one word is taken when the positional appears, but it is not required: a bare `help`
// parses.
CLI::Option* positional_list(CLI::App& app, const std::string& name) {
  return app.add_option(name)->expected(1, -1)->allow_extra_args();
}

std::vector<std::string> language_names() {
  return {types::k_language_names.begin(), types::k_language_names.end()};
}

// The suggestions feed shell completion and do not restrict what the option accepts.
OptionDoc language_doc(const std::string& help, const std::string& detail) {
  return {.help = help, .long_help = {help, detail}, .suggestions = language_names()};
}

}  // namespace corvane_ai::cli

namespace corvane_ai {

namespace {

// Windows starts programs by their full name: the usage line says the name
// a user types, without ".exe".
std::string program_name(const std::string& arg0) {
  std::filesystem::path path(arg0);
  auto extension = path.extension().string();
  // Only the extension's copy is lowered, for the comparison: "Tool.EXE" gives "Tool", while
  // "tool.sh" keeps its full name.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (extension == ".exe" ? path.stem() : path.filename()).string();
}

}  // namespace

ParseResult parse_cli(const std::vector<std::string>& args, system::Environment env,
                      ParseColors colors) {
  std::string program = args.empty() ? "" : program_name(args[0]);
  if (program.empty()) program = cli::k_program;
  // Defining every command's options costs more than the rest of a short
  // run, so first only the commands the arguments name get theirs. Whatever
  // that does not run (help, version, any usage error) is answered by the
  // whole grammar, whose texts list and suggest every command.
  std::vector<std::string> named;
  for (const auto& command : cli::command_table()) {
    // An exact match anywhere after the program path counts, even an option's value; that merely
    // declares one more command's options.
    if (std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), command.name) != args.end()) {
      named.emplace_back(command.name);
    }
  }
  if (!named.empty()) {
    // `env` is copied because the whole grammar may need it again below.
    cli::Grammar reduced(program, env, colors, std::move(named));
    auto result = reduced.parse(args);
    // Anything but a Cli is dropped, including the blank ParseExit for a command without options,
    // and the arguments are parsed afresh.
    if (std::holds_alternative<Cli>(result)) return result;
  }
  cli::Grammar grammar(program, std::move(env), colors);
  return grammar.parse(args);
}

}  // namespace corvane_ai
