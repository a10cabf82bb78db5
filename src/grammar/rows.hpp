#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The command line as data: each command and option is one row, from which
// the matcher, the help, the completion scripts and the manual page are all
// made. Rows are constant aggregates; the lists are initializer lists so that
// a command reads as one literal.
namespace corvane_ai::grammar {

enum class Kind {
  Flag,         // --apply
  Count,        // -vvv
  Value,        // --output <OUTPUT>, at most once
  Repeated,     // -c <CODE>, one value each time
  Positional,   // <KEY>
  Positionals,  // [CODE]...: every word left for it
};

// The section of the help an option is listed in.
enum class Group { Own, Shared, Global };

// One accepted word of an enumerated option and its help. The words are
// listed in the order of the enumeration they choose from.
struct Choice {
  std::string_view word;
  std::string_view help;
};

struct Found;

struct OptionRow {
  std::string_view name;  // the long name without "--", or a positional's name
  char short_name = 0;
  Kind kind = Kind::Flag;
  std::string_view value_name = {};
  std::string_view help = {};
  // The paragraphs --help shows; none: the short help alone.
  std::initializer_list<std::string_view> long_help = {};
  std::initializer_list<Choice> choices = {};
  std::string_view default_value = {};
  // A variable of its own; without one, the variable is derived from the
  // long name.
  std::string_view env = {};
  Group group = Group::Own;
  bool hidden = false;
  bool file = false;  // the value names a file: shell completion offers file names
  bool required = false;
  // Long names of options of the same command.
  std::initializer_list<std::string_view> needs = {};
  std::initializer_list<std::string_view> excludes = {};
  // A second long name.
  std::string_view alias = {};
  // Values completion offers for free text.
  std::vector<std::string> (*suggest)() = nullptr;
  // Stores what was matched into the command's arguments (an object the
  // command's conversion knows the type of).
  void (*bind)(void* target, const Found& found) = nullptr;

  bool takes_value() const { return kind == Kind::Value || kind == Kind::Repeated; }
  bool positional() const { return kind == Kind::Positional || kind == Kind::Positionals; }
  bool answers(std::string_view long_name) const {
    return long_name == name || (!alias.empty() && long_name == alias);
  }
};

struct CommandRow {
  std::string_view name;
  std::initializer_list<std::string_view> aliases = {};
  std::string_view about = {};  // the short help
  // The paragraphs --help shows; none: the short help alone.
  std::initializer_list<std::string_view> long_about = {};
  std::initializer_list<const OptionRow*> options = {};
  std::initializer_list<const CommandRow*> subcommands = {};
  // Unlisted commands run and have their own help, but stay out of the lists
  // of the help and of usage errors. Completion and the manual page list an
  // unlisted command of the top level, not a hidden subcommand.
  bool listed = true;
  // Whether a second subcommand may follow the first (the top level and
  // `config` take one).
  bool one_subcommand = false;

  bool answers(std::string_view word) const {
    if (word == name) return true;
    for (auto alias : aliases) {
      if (word == alias) return true;
    }
    return false;
  }
  std::vector<std::string_view> paragraphs() const {
    if (long_about.size() == 0) return {about};
    return {long_about.begin(), long_about.end()};
  }
  const OptionRow* option(std::string_view long_name) const {
    for (const auto* option : options) {
      if (option->answers(long_name)) return option;
    }
    return nullptr;
  }
};

// Every command has these, answered by the matcher itself.
inline const OptionRow k_short_help{.name = "", .short_name = 'h', .help = "Print help"};
inline const OptionRow k_long_help{.name = "help", .help = "Print help"};
inline const OptionRow k_version{.name = "version", .short_name = 'V', .help = "Print version"};
inline const std::initializer_list<const OptionRow*> k_builtin = {&k_short_help, &k_long_help,
                                                                  &k_version};

// `help [COMMAND]...`: the long help of the command named. It takes none of
// the options above; they are the top level's there.
inline const OptionRow k_help_topics{.name = "COMMAND", .kind = Kind::Positionals};
inline const CommandRow k_help_command{
    .name = "help",
    .about = "Print this message or the help of the given subcommand(s)",
    .options = {&k_help_topics}};

}  // namespace corvane_ai::grammar
