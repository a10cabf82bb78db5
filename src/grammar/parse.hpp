#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grammar/matches.hpp"
#include "grammar/rows.hpp"
#include "grammar/usage_error.hpp"
#include "system/environment.hpp"
#include "terminal/terminal_style.hpp"

namespace corvane_ai::grammar {

// The program a grammar belongs to and what its texts take from the run.
struct Program {
  const CommandRow* root = nullptr;
  std::string usage_name;       // as usage lines name it: the name the program was started by
  std::string display_name;     // as --version names it: "corvane-ai", "corvane-ai-generate"
  std::string version;          // what --version shows after the name
  std::string variable_prefix;  // of the variables derived from long names
  // Variables the program reads with another meaning: no option gets one.
  std::vector<std::string_view> taken_variables;
  // Further paragraphs of the top level's long help, made when a help shows
  // them rather than on every run.
  std::string (*note)(const Program&) = nullptr;
  system::Environment env;
};

// What the matcher answers itself: help, version or a usage error, with the
// text for each stream and the exit status.
struct Answer {
  int status = 0;
  std::string out;
  std::string err;
  std::optional<UsageError> error;  // what `err` reports, for a usage error
};

// Whether the matcher's answers may be coloured: help on standard output,
// the help of a bare invocation and usage errors on standard error.
struct Colors {
  bool out = false;
  bool err = false;
};

// The words after the program's name, matched against the grammar; options
// the command line left out take their variables' values.
std::variant<Matches, Answer> parse(const Program& program, const std::vector<std::string>& words,
                                    Colors colors);

// The variable that sets `option` when the command line does not: its own,
// else the prefix and its long name in upper snake case unless the program
// reads that one with another meaning. None for positionals.
std::string variable_of(const Program& program, const OptionRow& option);
// The prefix and the long name in upper snake case.
std::string derived_variable(std::string_view prefix, const OptionRow& option);

// The report of a usage error found once matching was done, with the usage
// line of the innermost command chosen. A missing subcommand with no word
// names that command.
Answer usage_error(const Program& program, const Matches& matches, UsageError error, Colors colors);

// ---- walking the grammar (help.cpp)

// The subcommands the help and usage errors list.
std::vector<const CommandRow*> visible_subcommands(const CommandRow& command);
// Those and, at the top, the unlisted commands: what completion and the
// manual page document.
std::vector<const CommandRow*> documented_subcommands(const Program& program,
                                                      const CommandRow& command);
// The commands from the top down to `command`, outermost first; empty when
// `command` is not in the tree.
std::vector<const CommandRow*> path_to(const Program& program, const CommandRow& command);
// "corvane-ai config get".
std::string usage_name(const Program& program, const std::vector<const CommandRow*>& path);
std::string usage_line(const Program& program, const std::vector<const CommandRow*>& path,
                       const terminal::Styles& styles);
std::string render_help(const Program& program, const std::vector<const CommandRow*>& path,
                        bool long_form, const terminal::Styles& styles);
// The paragraphs of a command's long help; the top level's with the notes.
std::vector<std::string> long_about(const Program& program, const CommandRow& command);
// The `help` command, which lists no options and takes command names.
bool is_help(const CommandRow& command);

}  // namespace corvane_ai::grammar
