/*
 * Declares the global options and the top-level command as constant rows, then turns a command
 * line and an environment into either a Cli ready to run or an answer to print. parse_cli builds
 * the grammar with program, gives it to the grammar parser, and converts the matches with
 * global_args and then arguments. Rows are recognised by address, so the pointers in k_top_level,
 * the lookups in global_args and the comparisons in arguments must refer to the same objects.
 * variables_note walks the same tree for the help text, so its lists follow the declarations.
 */
#include "app/program.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "commands/bind.hpp"
#include "config/env_names.hpp"
#include "config/keys.hpp"
#include "system/environment.hpp"
#include "system/paths.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

using commands::bind;
using commands::Found;
using grammar::Group;
using grammar::Kind;
using grammar::OptionRow;

// Stands in for the generic bind because this one option fills two fields. The target must be a
// GlobalArgs, since the cast is unchecked, and values must not be empty when back() is called.
// With several values the last one wins.
void bind_config_file(void* target, const Found& found) {
  auto& global = *static_cast<GlobalArgs*>(target);
  const auto& value = found.values.back();
  // An empty string is refused as a missing value; if stored, it would leave config_file holding
  // an empty path instead of nothing.
  if (value.empty()) {
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::MissingValue,
                              .option = found.display()};
  }
  global.config_file = system::path_from_utf8(value);
  // make_context dereferences config_file whenever this flag is true, so the two are set together
  // here.
  global.config_file_named = found.typed();
}

const OptionRow k_quiet{.name = "quiet",
                        .short_name = 'q',
                        .help = "Do not print any output to stdout",
                        .group = Group::Global,
                        .excludes = {"verbose"},
                        .bind = bind<&GlobalArgs::quiet>};
// Counted, not boolean: settings_from turns 1 into Verbose and 2 or more into VeryVerbose.
const OptionRow k_verbose{
    .name = "verbose",
    .short_name = 'v',
    .kind = Kind::Count,
    .help = "Use verbose output",
    .long_help = {"Use verbose output.",
                  "You can configure fine-grained logging using the `CORVANE_AI_LOG` "
                  "environment variable. (See the \"Logging\" section of the README for the "
                  "directive syntax.)"},
    .group = Group::Global,
    .excludes = {"quiet"},
    .bind = bind<&GlobalArgs::verbose>};
const OptionRow k_native_tls{
    .name = "native-tls",
    .help = "Load TLS certificates from the platform's native certificate store",
    .long_help = {"Load TLS certificates from the platform's native certificate store.",
                  "By default, Corvane AI loads certificates from its built-in set of trust "
                  "roots, a reliable set taken from Mozilla's root programme. Using them "
                  "improves portability and performance (especially on macOS).",
                  "However, in some cases, you may want to use the platform's native "
                  "certificate store, especially if you're relying on a corporate trust "
                  "root (e.g., for a mandatory proxy) that's included in your system's "
                  "certificate store."},
    .env = config::env_names::k_native_tls,
    .group = Group::Global,
    .bind = bind<&GlobalArgs::native_tls>};
// Neither TLS row excludes the other, so both may be given together and global_args decides
// between them.
const OptionRow k_no_native_tls{
    .name = "no-native-tls",
    .help = "Disable loading TLS certificates from the platform's native certificate",
    .group = Group::Global,
    .hidden = true,
    .bind = bind<&GlobalArgs::no_native_tls>};
// The default names the same choice as the initialiser of GlobalArgs::color; change both together.
const OptionRow k_color{
    .name = "color",
    .kind = Kind::Value,
    .value_name = "COLOR_CHOICE",
    .help = "Control colors in output",
    .choices = {{"auto",
                 "Enables colored output only when the output is going to a terminal or "
                 "TTY with support"},
                {"always", "Enables colored output regardless of the detected environment"},
                {"never", "Disables colored output"}},
    .default_value = "auto",
    .group = Group::Global,
    .bind = bind<&GlobalArgs::color>};
const OptionRow k_no_progress{.name = "no-progress",
                              .help = "Hide progress bars",
                              .group = Group::Global,
                              .bind = bind<&GlobalArgs::no_progress>};
const OptionRow k_config_file{
    .name = "config-file",
    .kind = Kind::Value,
    .value_name = "CONFIG_FILE",
    .help = "Configuration file",
    .long_help = {"Configuration file",
                  "Path to the configuration file. If not provided, the CLI will look for and "
                  "merge the local and user configuration files, with the local configuration "
                  "taking precedence."},
    .env = config::env_names::k_config_file,
    .group = Group::Global,
    .file = true,
    .bind = bind_config_file};

// A new command needs its row here, an alternative in Command, a branch in arguments and a case in
// run.
const grammar::CommandRow k_top_level{
    .name = "corvane-ai",
    .about = "Corvane's AI tool",
    .long_about = {"Corvane AI CLI",
                   "Command line interface for Corvane's AI assistant, helping developers write "
                   "Pacts.",
                   "All command line arguments can be alternatively set via environment variables "
                   "by converting the argument name to uppercase and prefixing with `CORVANE_AI`.  "
                   "For example, `--verbose` can be set with `CORVANE_AI_VERBOSE=1`."},
    .options = {&k_quiet, &k_verbose, &k_native_tls, &k_no_native_tls, &k_color, &k_no_progress,
                &k_config_file},
    .subcommands = {&commands::generate::k_command, &commands::config::k_command,
                    &commands::status::k_command, &commands::version::k_command,
                    &commands::review::k_command, &commands::completion::k_command,
                    &grammar::k_help_command},
    .one_subcommand = true};

// Binds the matched options into a GlobalArgs, then corrects the two TLS fields, because binding
// alone does not compare where the flags stood.
GlobalArgs global_args(const grammar::Level& top) {
  auto global = commands::collect<GlobalArgs>(top);
  // The later of the two TLS flags on the command line wins. A variable takes
  // no part in that: CORVANE_NATIVE_TLS with --no-native-tls leaves both set
  // (the run resolves them to off), while --native-tls on the command line
  // wins over CORVANE_AI_NO_NATIVE_TLS.
  const auto& native = top.of(k_native_tls);
  const auto& no_native = top.of(k_no_native_tls);
  // With `--native-tls --no-native-tls` the second flag has the larger last_word, so native_tls
  // becomes false and no_native_tls true. Exactly one of the two is true after this branch.
  if (native.typed() && no_native.typed()) {
    global.native_tls = native.last_word > no_native.last_word;
    global.no_native_tls = !global.native_tls;
  } else if (native.typed()) {
    // Clears a value that could only have come from a variable. The opposite case, only
    // --no-native-tls typed, needs no branch: apply_global_args applies the negative flag last.
    global.no_native_tls = false;
  }
  return global;
}

// Picks the converter of the chosen command by comparing row addresses, and wraps its result in
// the Command variant.
Command arguments(const grammar::Matches& matches) {
  namespace c = commands;
  // Level 0 is the top level and level 1 the chosen command; at() throws std::out_of_range if no
  // command was matched.
  const auto* chosen = matches.levels.at(1).command;
  if (chosen == &c::generate::k_command) return c::generate::arguments(matches);
  if (chosen == &c::config::k_command) return c::config::arguments(matches);
  if (chosen == &c::status::k_command) return c::status::arguments(matches);
  if (chosen == &c::review::k_command) return c::review::arguments(matches);
  if (chosen == &c::completion::k_command) return c::completion::arguments(matches);
  // The version command has no branch of its own and ends here, as would a command added to
  // k_top_level without a branch above.
  return c::version::VersionArgs{};
}

// What a variable that sets no option means instead.
std::string meaning(const std::string& variable) {
  for (const auto& key : config::k_key_table) {
    // The null test must come first, because comparing a null C string with a std::string is
    // undefined.
    if (key.env.name != nullptr && key.env.name == variable) {
      return fmt::format("`{}` sets the configuration key `{}`", variable, key.name);
    }
  }
  return fmt::format("the program reads `{}` with another meaning", variable);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  // Handles the sizes that the join below cannot: end() - 1 is invalid for an empty list, and a
  // single item would come out as " and a".
  if (items.size() < 2) return items.empty() ? "" : items.front();
  return fmt::format("{} and {}", fmt::join(items.begin(), items.end() - 1, ", "), items.back());
}

// The paragraph of the top level's long help naming the options whose
// variable is not the one the paragraph before it promises.
std::string variables_note(const grammar::Program& program) {
  // Options are remembered by their displayed name, so one that several commands share is listed
  // once, from the first row reached.
  std::set<std::string> seen;
  std::vector<std::string> own;
  std::vector<std::string> none;
  // A worklist that starts at the root and grows while it is walked, so parents come before their
  // subcommands. The loop uses an index because insert may reallocate the vector and invalidate
  // iterators.
  std::vector<const grammar::CommandRow*> commands{program.root};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    commands.insert(commands.end(), commands[i]->subcommands.begin(),
                    commands[i]->subcommands.end());
    for (const auto* option : commands[i]->options) {
      // Positional arguments have no `--name` to list.
      if (option->positional()) continue;
      auto name = "`--" + std::string(option->name) + "`";
      if (!seen.insert(name).second) continue;
      // Three cases: a row with its own env goes to the first list, a row for which variable_of
      // finds nothing goes to the second with the reason, and a row that uses its derived variable
      // is left out, as the preceding help paragraph already covers it.
      if (!option->env.empty()) {
        own.push_back(fmt::format("{} with `{}`", name, option->env));
      } else if (grammar::variable_of(program, *option).empty()) {
        auto derived = grammar::derived_variable(program.variable_prefix, *option);
        none.push_back(fmt::format("{} has none: {}", name, meaning(derived)));
      }
    }
  }
  return fmt::format(
      "Options with a variable of their own keep it: {}. {}. A flag's variable takes `1`, "
      "`true`, `yes` or `on` (`0`, `false`, `no` and `off` leave it unset; `CORVANE_AI_VERBOSE` "
      "also takes a count), a repeatable option's variable one value; an option on the command "
      "line wins over its variable.",
      listed(own), listed(none));
}

// Windows starts programs by their full name: the usage line says the name
// a user types, without ".exe".
std::string program_name(const std::string& arg0) {
  // For example, "corvane-ai.EXE" gives "corvane-ai", while "tool.sh" keeps its full file name.
  // Only the copied extension is lowercased, so the name keeps its case.
  std::filesystem::path path(arg0);
  auto extension = path.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (extension == ".exe" ? path.stem() : path.filename()).string();
}

}  // namespace

// The result points at the static k_top_level and owns its environment, so it can be moved into a
// UsageReport and outlive parse_cli.
grammar::Program program(std::string usage_name, system::Environment env) {
  return {.root = &k_top_level,
          .usage_name = std::move(usage_name),
          .display_name = "corvane-ai",
          .version = version::display(version::current_version()),
          .variable_prefix = std::string(system::env_names::k_option_prefix),
          .taken_variables = {config::env_names::k_all.begin(), config::env_names::k_all.end()},
          .note = variables_note,
          .env = std::move(env)};
}

// Returns a Cli, or a ParseExit when the grammar answered by itself or a conversion below threw a
// UsageError.
ParseResult parse_cli(const std::vector<std::string>& args, system::Environment env,
                      ParseColors colors) {
  std::string name = args.empty() ? "" : program_name(args[0]);
  // Covers an empty argument list as well as a program path without a file name, such as one
  // ending in a separator.
  if (name.empty()) name = "corvane-ai";
  auto grammar = program(std::move(name), std::move(env));
  auto parsed =
      grammar::parse(grammar, {args.begin() + (args.empty() ? 0 : 1), args.end()}, colors);
  if (auto* answer = std::get_if<grammar::Answer>(&parsed)) return std::move(*answer);
  // The grammar and matches move into the report before conversion starts, so the handler below
  // can use them and the Cli can carry them on for errors found during the run. From here the
  // matches are read through usage.
  UsageReport usage{std::move(grammar), std::get<grammar::Matches>(std::move(parsed)), colors};
  try {
    // Global options are converted first, so a UsageError thrown there is the one reported, even
    // if the command's arguments are wrong too.
    auto global = global_args(usage.matches.levels.front());
    auto command = arguments(usage.matches);
    return Cli{std::move(command), std::move(global), std::move(usage)};
  } catch (const grammar::UsageError& error) {
    return usage(error);
  }
}

// The fixed name and empty environment keep the user's variables and the executable's name out of
// the generated output.
grammar::Program documented_program() { return program("corvane-ai", system::Environment::of({})); }

std::string completion_script(grammar::Shell shell) {
  return grammar::completion_script(documented_program(), shell);
}

}  // namespace corvane_ai
