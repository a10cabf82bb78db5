#pragma once

// The command-line grammar shared by the files of this folder: the CLI11 tree
// with the documentation the help shows, and the helpers each command's file
// uses to declare its options and turn what was matched into its arguments.
// CLI11 is included by this folder only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli.hpp"
#include "cli/usage_error.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"
#include "terminal/terminal_style.hpp"

namespace corvane_ai::cli {

inline constexpr const char* k_global_group = "Global options";
inline constexpr const char* k_own_group = "Options";
inline constexpr const char* k_config_group = "Shared configuration arguments";
inline constexpr const char* k_program = "corvane-ai";

// What the help shows of an option beyond what CLI11 records.
struct OptionDoc {
  std::string help;
  std::vector<std::string> long_help;  // further paragraphs, shown by --help
  std::vector<std::pair<std::string, std::string>> possible_values;
  std::string default_value;
  // A variable of its own, shown by the help; without one, the option's
  // variable is derived from its name (`Grammar::variable`).
  std::string env;
  bool hidden = false;
  bool file = false;     // the value names a file: shell completion offers file names
  bool counted = false;  // a flag that counts its occurrences (-vvv)
  // Values shell completion offers for a free-text option.
  std::vector<std::string> suggestions;
};

struct CommandDoc {
  std::string display_name;             // "corvane-ai-generate", shown by --version
  std::string usage_name;               // "corvane-ai generate", shown in usage lines
  std::string about;                    // shown by -h
  std::vector<std::string> long_about;  // paragraphs shown by --help
};

class Grammar;

// Turns what a command's subtree matched into the command's arguments.
using Convert = std::function<Command(const Grammar&, const CLI::App&)>;

// One row of the command table: the name, the help paragraphs (the first is
// the short help) and the function that declares the command's options and
// returns its conversion.
struct CommandSpec {
  const char* name;
  std::vector<std::string> about;
  Convert (*define)(Grammar&, CLI::App&);
  // Unlisted commands run and have their own help, but stay out of the
  // command list of the top-level help and of usage errors.
  bool listed = true;
};

// Every command, in the order the help lists them (commands.cpp).
const std::vector<CommandSpec>& command_table();

class Grammar {
 public:
  // With `commands`, only the commands named there get their options; every
  // other is a bare name and description, enough to parse a command line
  // that names one of them and runs it.
  Grammar(std::string program_name, system::Environment env, ParseColors colors = {},
          std::optional<std::vector<std::string>> commands = std::nullopt);
  ParseResult parse(const std::vector<std::string>& args);

  // ---- declaring (grammar.cpp)

  // The long help is the short help followed by the further paragraphs.
  CLI::App* add_subcommand(CLI::App& parent, const std::string& name,
                           std::vector<std::string> about);
  CLI::App* add_subcommand(CLI::App& parent, const std::string& name, std::string about,
                           std::vector<std::string> long_about);
  CLI::Option* document(CLI::Option* option, OptionDoc doc, const char* group = k_global_group);
  // An option of a subcommand that takes a value shown as <VALUE_NAME>.
  CLI::Option* value_option(CLI::App& app, const std::string& names, const std::string& value_name,
                            OptionDoc doc);
  // A value option that may be given several times, one value each time.
  CLI::Option* repeated_option(CLI::App& app, const std::string& names,
                               const std::string& value_name, OptionDoc doc);
  // A flag never takes a value: `--quiet=false` must not quietly mean the
  // opposite.
  CLI::Option* flag(CLI::App& app, const std::string& names, OptionDoc doc,
                    const char* group = k_own_group);
  OptionDoc& option_doc(const CLI::Option* option) { return m_option_docs.at(option); }
  const CommandDoc& command_doc(const CLI::App& app) const { return m_docs.at(&app); }

  // ---- reading the tree back (completion.cpp, manual.cpp)
  const CLI::App& root() const { return m_root; }
  const CLI::App& help_command() const { return *m_help; }
  // The subcommands the completion scripts and the manual page document: the
  // visible ones and, at the top, the unlisted commands of the table too.
  std::vector<const CLI::App*> documented_subcommands(const CLI::App& app) const;
  // The usage line of a command, without styles.
  std::string usage_text(const CLI::App& app) const {
    return usage_line(app, terminal::Styles{false});
  }
  // The environment variable that sets `option` when the command line does
  // not: the one its documentation names, else `CORVANE_AI_` and its long
  // name in upper snake case, unless the program reads that variable with
  // another meaning. None for help, version and positional arguments.
  std::string variable(const CLI::Option& option) const;
  // The documentation of an option; none for -h, --help and --version.
  const OptionDoc* find_option_doc(const CLI::Option* option) const {
    auto doc = m_option_docs.find(option);
    return doc == m_option_docs.end() ? nullptr : &doc->second;
  }

 private:
  void prepare(CLI::App& app);
  ParseResult finish();
  ParseResult help_subcommand();

  // ---- options set by environment variables (variables.cpp)
  // The root and every command below it.
  std::vector<CLI::App*> all_commands();
  // The paragraph of the long help naming the options whose variable is not
  // the one the paragraph before it promises.
  std::string variables_note();
  // Before parsing: an option whose variable is set is not required of the
  // command line, nor by the options that need it; both are checked once the
  // variables are applied.
  void defer_requirements();
  // After parsing: each option of the commands chosen that the command line
  // left out takes its variable's value.
  void apply_environment();
  struct Deferred {
    const CLI::App* app;
    const CLI::Option* option;
    const CLI::Option* needed;  // none: `option` is required
  };

  // ---- global options (global.cpp)
  void define_global_options();
  GlobalArgs resolve_global_options() const;

  // ---- usage errors (usage_error.cpp)
  // What CLI11 refused, from the type of its error and the state it left:
  // the commands chosen, the options matched and `unread`, the number of
  // words it had not read yet.
  UsageError refusal(const CLI::ParseError& error, std::size_t unread) const;
  std::optional<UsageError> value_count_error(const std::vector<const CLI::App*>& commands,
                                              std::size_t unread) const;
  UsageError unexpected(const std::string& word) const;
  UsageError unrecognized_subcommand(const CLI::App& parent, const std::string& name) const;
  ParseExit usage_error(UsageError error) const;
  // The root and the subcommands chosen below it, outermost first.
  std::vector<const CLI::App*> chosen_commands() const;

  // ---- help (help.cpp)
  struct Entry;
  std::string render_help(const CLI::App& app, bool long_form,
                          const terminal::Styles& styles) const;
  std::string usage_line(const CLI::App& app, const terminal::Styles& styles) const;
  std::vector<Entry> option_entries(const CLI::App& app, std::string_view group, bool long_form,
                                    const terminal::Styles& styles) const;
  static std::vector<const CLI::App*> visible_subcommands(const CLI::App& app);

  std::string m_program;
  system::Environment m_env;
  ParseColors m_colors;
  CLI::App m_root;
  CLI::App* m_help = nullptr;
  std::vector<std::pair<CLI::App*, Convert>> m_commands;
  std::map<const CLI::App*, CommandDoc> m_docs;
  std::map<const CLI::Option*, OptionDoc> m_option_docs;
  std::vector<std::string> m_words;  // the words CLI11 was given, in order
  std::vector<Deferred> m_deferred;  // requirements left to apply_environment
};

// ---- turning the matched values into command arguments (grammar.cpp)
// A command's conversion reads what its options matched back by their names.

bool given(const CLI::App& app, const std::string& name);
std::optional<std::string> value_of(const CLI::App& app, const std::string& name);
std::vector<std::string> values_of(const CLI::App& app, const std::string& name);
// Free text must be UTF-8: it goes into requests as JSON text.
std::optional<std::string> text_of(const CLI::App& app, const std::string& name);
std::string checked_text(const std::string& display, std::string value);
// "--name" ("-n" when it has no long name), or the name of a positional.
// An option that took its value from an environment variable is named by
// the variable, so that messages about the value point at where it came from.
std::string option_name(const CLI::Option& option);
// "--name <VALUE>", or "<NAME>" for a positional, as shown in usage lines;
// the variable alone for a value from the environment.
std::string option_display(const CLI::Option& option);
std::string option_display(const CLI::App& app, const std::string& name);
// The value checked as text and then given to `parse`, whose Error becomes
// a usage error naming the option.
template <typename Parse>
auto parse_value(const CLI::App& app, const std::string& name, const std::string& value,
                 Parse parse) {
  auto text = checked_text(option_display(app, name), value);
  try {
    return parse(text);
  } catch (const Error& error) {
    throw UsageError{.kind = UsageError::Kind::InvalidValue,
                     .word = value,
                     .option = option_display(app, name),
                     .reason = error.message()};
  }
}
std::optional<inputs::InputStream> input_of(const CLI::App& app, const std::string& name);
std::vector<inputs::InputStream> inputs_of(const CLI::App& app, const std::string& name);
std::optional<inputs::OutputStream> output_of(const CLI::App& app, const std::string& name);

// Options the parser already required are present.
template <typename T>
T present(std::optional<T> value) {
  return std::move(*value);
}

// Each of the two options needs the other.
void both_need(CLI::Option* first, CLI::Option* second);

// A positional that takes all the words left for it.
CLI::Option* positional_list(CLI::App& app, const std::string& name);

// The language names completion offers for -l.
std::vector<std::string> language_names();
OptionDoc language_doc(const std::string& help, const std::string& detail);

}  // namespace corvane_ai::cli
