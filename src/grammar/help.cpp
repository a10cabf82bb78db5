/*
 * Renders the help text of a command and provides the lookups on the command tree that go with it.
 * render_help gathers titled sections of Entry values, measures their labels and prints them in
 * columns for the short form or as indented blocks for the long one. A path runs from the root to
 * the command shown, as path_to builds it, and must not be empty where usage_line and render_help
 * take its last element. Rows are identified by address, so callers have to pass the grammar's own
 * rows and not copies.
 */
#include <algorithm>

#include <fmt/format.h>

#include "grammar/parse.hpp"

// The help renderer: short (-h) and long (--help, `help`) forms.
namespace corvane_ai::grammar {

using terminal::Styles;

namespace {

// Both labels must show the same visible text, since padding is computed from the plain one and
// the styled one is printed.
struct Entry {
  std::string label;  // unstyled, for alignment
  std::string styled_label;
  std::string help;
  std::vector<std::string> details;  // long form only
};

// render_help picks these by position: 0 for a command's own options, 1 for shared ones, 2 for
// global ones.
constexpr const char* k_section_titles[] = {
    "Options:", "Shared configuration arguments:", "Global options:"};

// <NAME> when required, [NAME] otherwise; "..." when it takes several values.
std::string positional_label(const OptionRow& option) {
  auto name = std::string(option.name);
  auto label = option.required ? "<" + name + ">" : "[" + name + "]";
  return option.kind == Kind::Positionals ? label + "..." : label;
}

// The variable with the value it holds now, if any.
std::string env_note(const system::Environment& env, std::string_view name) {
  // A variable that is not set shows an empty value, as in [env: NAME=].
  return fmt::format("[env: {}={}]", name, env.get(std::string(name)).value_or(""));
}

// Every line break is followed by the same margin, so a block of several lines, such as a list of
// possible values, stays aligned.
std::string indent(const std::string& text) {
  std::string out = "          ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "          ";
  }
  return out;
}

// Only the presence of a value counts here, not its content.
bool given_by_variable(const Program& program, const OptionRow& option) {
  auto name = variable_of(program, option);
  return !name.empty() && program.env.get(name).has_value();
}

// Searches the command and everything below it, hidden options and unlisted subcommands included.
// render_help asks it about the root, so every command gives the same hint about --help.
bool any_long_help(const CommandRow& command) {
  for (const auto* option : command.options) {
    if (option->long_help.size() > 0) return true;
  }
  return std::any_of(command.subcommands.begin(), command.subcommands.end(),
                     [](const CommandRow* sub) { return any_long_help(*sub); });
}

Entry option_entry(const Program& program, const OptionRow& option, bool long_form,
                   const Styles& styles) {
  // Four spaces take the place of "-o, " when there is no short name, so the long names line up.
  // The plain and the styled text are built side by side and must receive the same visible
  // characters.
  std::string flags = option.short_name == 0 ? "    " : fmt::format("-{}, ", option.short_name);
  std::string styled = option.short_name == 0
                           ? "    "
                           : styles.literal(fmt::format("-{}", option.short_name)) + ", ";
  flags += "--" + std::string(option.name);
  styled += styles.literal("--" + std::string(option.name));
  if (option.takes_value()) {
    auto value = "<" + std::string(option.value_name) + ">";
    flags += " " + value;
    styled += " " + styles.placeholder(value);
  } else if (option.kind == Kind::Count) {
    flags += "...";
    styled += "...";
  }
  Entry entry{flags, styled, std::string(option.help), {}};
  if (long_form) {
    // In the long form the first paragraph of the long help replaces the short help, and the rest
    // become separate blocks.
    if (option.long_help.size() > 0) {
      entry.help = *option.long_help.begin();
      entry.details.assign(option.long_help.begin() + 1, option.long_help.end());
    }
    if (option.choices.size() > 0) {
      std::size_t width = 0;
      for (const auto& choice : option.choices) width = std::max(width, choice.word.size());
      std::string block = "Possible values:";
      for (const auto& choice : option.choices) {
        // The padding brings the descriptions into one column. With a longest word of 5
        // characters, a word of 4 gets two spaces and the longest gets one.
        block += fmt::format("\n- {}:{}{}", styles.literal(std::string(choice.word)),
                             std::string(width - choice.word.size() + 1, ' '), choice.help);
      }
      entry.details.push_back(block);
    }
    // Default and variable share one closing block, with a space between them only when both
    // exist.
    std::string tail;
    if (!option.default_value.empty()) tail += fmt::format("[default: {}]", option.default_value);
    if (!option.env.empty()) tail += (tail.empty() ? "" : " ") + env_note(program.env, option.env);
    if (!tail.empty()) entry.details.push_back(tail);
  } else {
    // The short form keeps everything on the entry's single line, so these notes are appended to
    // the help itself.
    if (!option.default_value.empty()) {
      entry.help += fmt::format(" [default: {}]", option.default_value);
    }
    if (option.choices.size() > 0) {
      std::vector<std::string_view> words;
      for (const auto& choice : option.choices) words.push_back(choice.word);
      entry.help += fmt::format(" [possible values: {}]", fmt::join(words, ", "));
    }
    if (!option.env.empty()) entry.help += " " + env_note(program.env, option.env);
  }
  return entry;
}

std::vector<Entry> option_entries(const Program& program, const CommandRow& command, Group group,
                                  bool long_form, const Styles& styles) {
  std::vector<Entry> entries;
  for (const auto* option : command.options) {
    if (option->hidden || option->positional() || option->group != group) continue;
    entries.push_back(option_entry(program, *option, long_form, styles));
  }
  return entries;
}

}  // namespace

bool is_help(const CommandRow& command) { return &command == &k_help_command; }

std::vector<const CommandRow*> visible_subcommands(const CommandRow& command) {
  std::vector<const CommandRow*> visible;
  for (const auto* sub : command.subcommands) {
    if (sub->listed) visible.push_back(sub);
  }
  return visible;
}

// The root's unlisted subcommands are included as well; elsewhere this gives the same rows as
// visible_subcommands.
std::vector<const CommandRow*> documented_subcommands(const Program& program,
                                                      const CommandRow& command) {
  std::vector<const CommandRow*> documented;
  for (const auto* sub : command.subcommands) {
    if (sub->listed || &command == program.root) documented.push_back(sub);
  }
  return documented;
}

// Searches the tree depth first, using the path itself as the stack: a subcommand is pushed,
// searched and popped again if it leads nowhere. Success leaves the chain from the root to the
// command in place; a command outside the tree gives an empty path. If a row hangs under two
// parents, the first one found counts.
std::vector<const CommandRow*> path_to(const Program& program, const CommandRow& command) {
  std::vector<const CommandRow*> path{program.root};
  auto search = [&](auto& self) -> bool {
    if (path.back() == &command) return true;
    // The loop runs over the row's own list, so pushing to the path and moving its storage does
    // not disturb it.
    for (const auto* sub : path.back()->subcommands) {
      path.push_back(sub);
      if (self(self)) return true;
      path.pop_back();
    }
    return false;
  };
  if (!search(search)) path.clear();
  return path;
}

std::string usage_name(const Program& program, const std::vector<const CommandRow*>& path) {
  std::string name = program.usage_name;
  // Starts at 1 because usage_name already stands for the root.
  for (std::size_t i = 1; i < path.size(); ++i) name += " " + std::string(path[i]->name);
  return name;
}

std::vector<std::string> long_about(const Program& program, const CommandRow& command) {
  std::vector<std::string> paragraphs;
  for (auto paragraph : command.paragraphs()) paragraphs.emplace_back(paragraph);
  if (&command == program.root) {
    if (program.note != nullptr) paragraphs.push_back(program.note(program));
  }
  return paragraphs;
}

std::string usage_line(const Program& program, const std::vector<const CommandRow*>& path,
                       const Styles& styles) {
  const auto& command = *path.back();
  std::string line = styles.literal(usage_name(program, path)) + " [OPTIONS]";
  // Required options are written out after [OPTIONS], and the positionals follow in a loop of
  // their own, whatever their order in the table: "[OPTIONS] --name <NAME> [KEY]".
  for (const auto* option : command.options) {
    // An option whose variable is set is not required of the command line.
    if (option->positional() || !option->required || given_by_variable(program, *option)) continue;
    line += " " + styles.literal("--" + std::string(option->name)) + " " +
            styles.placeholder("<" + std::string(option->value_name) + ">");
  }
  for (const auto* option : command.options) {
    if (option->positional()) line += " " + positional_label(*option);
  }
  if (!is_help(command) && !visible_subcommands(command).empty()) line += " <COMMAND>";
  return line;
}

std::string render_help(const Program& program, const std::vector<const CommandRow*>& path,
                        bool long_form, const Styles& styles) {
  const auto& command = *path.back();
  bool help = is_help(command);
  std::string out;
  if (long_form) {
    for (const auto& paragraph : long_about(program, command)) out += paragraph + "\n\n";
  } else {
    out += std::string(command.about) + "\n\n";
  }
  out += styles.header("Usage:") + " " + usage_line(program, path, styles) + "\n";

  std::vector<std::pair<std::string, std::vector<Entry>>> sections;
  std::vector<Entry> commands;
  for (const auto* sub : visible_subcommands(command)) {
    // The help command shows no command list, no built-in flags and no global options.
    if (help) break;
    auto name = std::string(sub->name);
    commands.push_back({name, styles.literal(name), std::string(sub->about), {}});
  }
  std::size_t commands_width = 0;
  for (const auto& entry : commands) commands_width = std::max(commands_width, entry.label.size());
  if (!commands.empty()) sections.emplace_back("Commands:", std::move(commands));

  std::vector<Entry> arguments;
  for (const auto* option : command.options) {
    // A positional without help text still appears in the usage line but gets no entry here.
    if (!option->positional() || option->help.empty()) continue;
    auto label = positional_label(*option);
    arguments.push_back({label, styles.literal(label), std::string(option->help), {}});
  }
  if (!arguments.empty()) sections.emplace_back("Arguments:", std::move(arguments));

  std::vector<Entry> options;
  if (!help) {
    options.push_back({"-h, --help",
                       styles.literal("-h") + ", " + styles.literal("--help"),
                       long_form                      ? "Print help (see a summary with '-h')"
                       : any_long_help(*program.root) ? "Print help (see more with '--help')"
                                                      : "Print help",
                       {}});
    options.push_back({"-V, --version",
                       styles.literal("-V") + ", " + styles.literal("--version"),
                       "Print version",
                       {}});
  }
  auto own = option_entries(program, command, Group::Own, long_form, styles);
  options.insert(options.end(), own.begin(), own.end());
  sections.emplace_back(k_section_titles[0], std::move(options));
  // Options a command shares with its subcommands show in their help too.
  for (std::size_t i = path.size() - 1; i > 0; --i) {
    sections.emplace_back(k_section_titles[1],
                          option_entries(program, *path[i], Group::Shared, long_form, styles));
  }
  if (!help) {
    sections.emplace_back(k_section_titles[2],
                          option_entries(program, *program.root, Group::Global, long_form, styles));
  }

  // All sections except the commands share this column; commands use their own width, so long
  // option labels do not push their descriptions away.
  std::size_t width = 0;
  for (const auto& [_, entries] : sections) {
    for (const auto& entry : entries) width = std::max(width, entry.label.size());
  }
  for (const auto& [title, entries] : sections) {
    if (entries.empty()) continue;
    out += "\n" + styles.header(title) + "\n";
    bool is_commands = title == "Commands:";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      // Commands stay in columns even in the long form. For the rest, a blank line separates
      // entries but does not follow the last, as the next section brings its own.
      if (long_form && !is_commands) {
        out += "  " + entry.styled_label + "\n";
        out += indent(entry.help) + "\n";
        for (const auto& detail : entry.details) out += "\n" + indent(detail) + "\n";
        if (i + 1 < entries.size()) out += "\n";
      } else {
        std::size_t column = is_commands ? commands_width : width;
        // Padding counts the plain label, because styling can add characters that take no room on
        // screen. The column is at least as wide as any label it serves, so the subtraction cannot
        // wrap: width 13 and a label of 10 give 5 spaces.
        out += "  " + entry.styled_label + std::string(column - entry.label.size() + 2, ' ') +
               entry.help + "\n";
      }
    }
  }
  return out;
}

}  // namespace corvane_ai::grammar
