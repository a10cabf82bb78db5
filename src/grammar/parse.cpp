/*
 * Turns the words after the program's name into the chosen commands with their options, or into a
 * finished answer: help, version or a usage error. An empty command line is answered at once;
 * otherwise a Matcher, good for one run, takes the words. Its readers call each other recursively
 * and share one position in the word list, while a stack of levels holds one record per chosen
 * command. The checks after reading depend on their order, since variables are merged in last.
 * Refusals travel as thrown UsageErrors, which the matcher's run turns into a report.
 */
#include "grammar/parse.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "text/bool_words.hpp"

// The matcher. Words are read from the front; a command hands a word it
// cannot take to the command above it, and only the top level keeps what
// nobody took. Help and version answer as soon as they are read; what was
// refused while reading is reported at once, the rest once every word is
// read: repeated options, then requirements outermost first, then the words
// nobody took, then what the variables bring.
namespace corvane_ai::grammar {

namespace {

using Refusal = UsageError::Kind;

// How a word looks, which decides the reader it goes to. Whether a Long or Short word names a
// known option is settled later, in read_option.
enum class Word { Marker, Subcommand, Long, Short, Plain };

// Keeps "---x", "-!x" and a lone "--" from being read as options.
bool valid_first_char(char c) { return c != '-' && c != '!' && c != ' ' && c != '\n'; }

// "-l=java" means "-l java", as it does for long options.
std::vector<std::string> split_short_values(const std::vector<std::string>& words) {
  std::vector<std::string> split;
  for (const auto& word : words) {
    // "-l=java" becomes "-l" and "java". Left whole, read_option would take everything after the
    // letter as the value, "=java" with its sign.
    if (word.size() > 2 && word[0] == '-' && word[1] != '-' && word[2] == '=') {
      split.push_back(word.substr(0, 2));
      split.push_back(word.substr(3));
    } else {
      split.push_back(word);
    }
  }
  return split;
}

// How many times a flag's variable sets it: the words of a boolean, and for
// a counted flag (-v) a count too; none for any other word.
std::optional<std::size_t> occurrences(const std::string& value, bool counted) {
  if (auto flag = text::parse_bool_word(value)) return *flag ? 1 : 0;
  // Three digits at most keep std::stoul from overflowing, and the limit of 255 is applied
  // afterwards: "12" gives 12, while "300" passes here and is refused below.
  if (!counted || value.empty() || value.size() > 3 ||
      !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  auto count = std::stoul(value);
  if (count > 255) return std::nullopt;
  return count;
}

// Whether `--help=VALUE` asks for help: a number above zero or a word for
// true does, a word for false does not; anything else is refused.
std::optional<bool> builtin_value(const std::string& value) {
  // A plain `--help` or `-h` arrives here with an empty value.
  if (value.empty()) return true;
  std::string word = value;
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* yes : {"true", "on", "yes", "enable", "t", "y", "+"}) {
    if (word == yes) return true;
  }
  for (const char* no : {"false", "off", "no", "disable", "f", "n", "-"}) {
    if (word == no) return false;
  }
  // Looking for a digit other than zero avoids a conversion, so a number of any length works:
  // "000" is no, "010" is yes.
  if (std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return word.find_first_not_of('0') != std::string::npos;
  }
  return std::nullopt;
}

// Holds the state of one run. m_matches.levels and m_chosen are indexed by depth and grow and
// shrink together. The root is entered in the constructor and never removed, so depth 0 always
// exists.
class Matcher {
 public:
  Matcher(const Program& program, std::vector<std::string> words, Colors colors)
      : m_program(program), m_words(std::move(words)), m_colors(colors) {
    enter(*program.root);
  }

  // The order of the steps matters. Repeats and requirements are judged on the command line alone,
  // so they come before the variables change any count. The help command is answered before the
  // variables are read, so a bad variable cannot keep help from showing.
  std::variant<Matches, Answer> run() {
    try {
      read(0);
      if (m_answer) return std::move(*m_answer);
      check_repeated();
      check_requirements();
      check_extras();
      if (auto answer = finish()) return std::move(*answer);
      apply_environment();
    } catch (const UsageError& error) {
      // The report needs the levels chosen so far for its usage line, which is why m_matches is
      // moved out only on success.
      return usage_error(m_program, m_matches, error, m_colors);
    }
    return std::move(m_matches);
  }

 private:
  struct Extra {
    std::string word;
    bool marker;  // the "--" that ends the options
  };

  Level& level(std::size_t depth) { return m_matches.levels[depth]; }
  const CommandRow& command(std::size_t depth) { return *level(depth).command; }

  void enter(const CommandRow& command) {
    Level level{&command, {}};
    // Each declared option gets a record at once, given or not, so that Level::of finds it later
    // and the checks can see what is absent.
    for (const auto* option : command.options) level.found.push_back(Found{option});
    m_matches.levels.push_back(std::move(level));
    m_chosen.push_back(0);
  }

  const CommandRow* subcommand(std::size_t depth, const std::string& word) {
    for (const auto* sub : command(depth).subcommands) {
      if (sub->answers(word)) return sub;
    }
    return nullptr;
  }

  // A command limited to one subcommand stops offering them after the first; its further words are
  // then read as options or positionals.
  bool takes_subcommand(std::size_t depth) {
    return !(command(depth).one_subcommand && m_chosen[depth] >= 1);
  }

  // Whether `word` names a subcommand here or above that may still be chosen.
  bool names_subcommand(std::size_t depth, const std::string& word) {
    // The commands above are asked too, so that a nested command recognises a word meant for its
    // parent and can hand it back.
    if (takes_subcommand(depth) && subcommand(depth, word) != nullptr) return true;
    return depth > 0 && names_subcommand(depth - 1, word);
  }

  // Subcommand names are tested before the option forms. What fits no form is Plain, such as a
  // lone "-" or "---x".
  Word classify(std::size_t depth, const std::string& word) {
    if (word == "--") return Word::Marker;
    if (names_subcommand(depth, word)) return Word::Subcommand;
    if (word.size() > 2 && word.starts_with("--") && valid_first_char(word[2])) return Word::Long;
    if (word.size() > 1 && word[0] == '-' && valid_first_char(word[1])) {
      // "-1" is a value unless an option is named so.
      if (std::isdigit(static_cast<unsigned char>(word[1])) &&
          find_short(depth, word[1]) == nullptr) {
        return Word::Plain;
      }
      return Word::Short;
    }
    return Word::Plain;
  }

  // Positionals still short of their one word.
  bool positional_missing(std::size_t depth, bool required_only) {
    for (const auto& found : level(depth).found) {
      if (found.option->positional() && found.count == 0 &&
          (!required_only || found.option->required)) {
        return true;
      }
    }
    return false;
  }

  // Reads words for the command at `depth` until one ends it.
  void read(std::size_t depth) {
    bool positional_only = false;
    while (m_next < m_words.size() && !m_answer) {
      const auto& word = m_words[m_next];
      auto kind = positional_only ? Word::Plain : classify(depth, word);
      if (kind == Word::Marker) {
        ++m_next;
        positional_only = true;
        if (depth > 0 && !positional_missing(depth, false)) return;
        // The marker is used up at every depth, but only the top level records it, flagged so that
        // check_extras can tell it from a word nobody took.
        if (depth == 0) m_extras.push_back({word, true});
      } else if (kind == Word::Subcommand) {
        if (!read_subcommand(depth)) return;
      } else if (kind == Word::Plain) {
        if (!read_positional(depth)) return;
      } else {
        read_option(depth, kind == Word::Long);
      }
    }
  }

  bool read_subcommand(std::size_t depth) {
    // A required positional still without its word comes first, even if the word is also the name
    // of a subcommand.
    if (positional_missing(depth, true)) return read_positional(depth);
    const auto* sub = subcommand(depth, m_words[m_next]);
    // A subcommand already chosen is not chosen again.
    bool chosen =
        sub != nullptr && depth + 1 < m_matches.levels.size() && level(depth + 1).command == sub;
    if (sub == nullptr || chosen) return depth == 0;
    ++m_next;
    choose(depth, *sub);
    return true;
  }

  void choose(std::size_t depth, const CommandRow& sub, bool after_marker = false) {
    // A command chosen after "--" does not use up the one subcommand its parent may allow.
    if (!after_marker) ++m_chosen[depth];
    // The chain keeps one command per depth; a second subcommand of the same
    // command replaces nothing, it is read where it stands.
    m_matches.levels.resize(depth + 1);
    // Both lists are cut to the same length, dropping whatever was chosen deeper before, so that
    // enter puts the new command at depth + 1, where the read below expects it.
    m_chosen.resize(depth + 1);
    enter(sub);
    m_matches.levels.back().after_marker = after_marker;
    read(depth + 1);
  }

  // Offers the word to the positionals of this command in declaration order, then to those of the
  // commands above. A Positional is full after one word; a Positionals takes every word that
  // reaches it, so anything declared after it gets none.
  bool read_positional(std::size_t depth) {
    const auto& word = m_words[m_next];
    for (auto& found : level(depth).found) {
      const auto& option = *found.option;
      if ((option.kind == Kind::Positional && found.count == 0) ||
          option.kind == Kind::Positionals) {
        // add records m_next as the word's index, so it must run before m_next moves on.
        add(found, word);
        ++m_next;
        return true;
      }
    }
    if (depth > 0) return read_positional(depth - 1);
    // Only words after "--" get a match here: before it, classify would already have called such a
    // word a Subcommand.
    if (takes_subcommand(0)) {
      if (const auto* sub = subcommand(0, word)) {
        ++m_next;
        choose(0, *sub, true);
        return true;
      }
    }
    m_extras.push_back({word, false});
    ++m_next;
    return true;
  }

  // The top level answers -h and --version given to `help`.
  bool has_builtins(std::size_t depth) { return !is_help(command(depth)); }

  const OptionRow* find_short(std::size_t depth, char name) {
    // The built-in options are looked up first and so win over a command's own option with the
    // same letter.
    for (const auto* option : k_builtin) {
      if (option->short_name == name && has_builtins(depth)) return option;
    }
    for (const auto* option : command(depth).options) {
      if (option->short_name == name && !option->positional()) return option;
    }
    return nullptr;
  }

  const OptionRow* find_long(std::size_t depth, const std::string& name) {
    for (const auto* option : k_builtin) {
      if (option->answers(name) && !option->name.empty() && has_builtins(depth)) return option;
    }
    for (const auto* option : command(depth).options) {
      if (!option->positional() && option->answers(name)) return option;
    }
    return nullptr;
  }

  void add(Found& found, std::string value) {
    ++found.count;
    found.last_word = m_next;
    found.values.push_back(std::move(value));
  }

  // Splits the word into name and value, finds the option here or above, then acts on it.
  // "--lang=java" gives the name "lang" and the value "java"; "-qv" gives the name "q" and the
  // rest "v", which is a value or more flags depending on the option.
  void read_option(std::size_t depth, bool is_long) {
    const auto& word = m_words[m_next];
    std::string name, value, rest;
    const OptionRow* option;
    if (is_long) {
      auto equals = word.find('=');
      name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) value = word.substr(equals + 1);
      option = find_long(depth, name);
    } else {
      name = word.substr(1, 1);
      rest = word.substr(2);
      option = find_short(depth, word[1]);
    }
    if (option == nullptr) {
      // m_next has not moved yet, so the command above splits the same word again. At the top an
      // unknown word is kept whole, a cluster of flags included.
      if (depth > 0) return read_option(depth - 1, is_long);
      m_extras.push_back({word, false});
      ++m_next;
      return;
    }
    // From here on m_next points past the option, at the word that may be its value.
    ++m_next;
    if (option == &k_short_help || option == &k_long_help || option == &k_version) {
      // `--help=false` is accepted and has no effect; a value that is neither yes nor no is
      // refused.
      if (auto asked = builtin_value(value); !asked) {
        throw UsageError{.reason = fmt::format("could not convert: --{} = {}", name, value)};
      } else if (*asked) {
        answer_builtin(depth, *option);
        return;
      }
    } else if (!option->takes_value()) {
      // A flag takes no value: `--quiet=false` must not quietly mean the
      // opposite. `--quiet=true` says what the flag says.
      if (!value.empty() && value != "true") {
        throw UsageError{.kind = Refusal::UnexpectedValue, .word = value, .option = "--" + name};
      }
      auto& found = level(depth).of(*option);
      ++found.count;
      found.last_word = m_next - 1;
    } else {
      // In "-ljava" the rest is the value. Clearing it keeps "java" from being read again as a
      // cluster of flags below.
      if (value.empty()) value = rest;
      rest.clear();
      if (value.empty()) {
        if (m_next == m_words.size()) {
          throw UsageError{.kind = Refusal::MissingValue, .option = display(*option)};
        }
        // The next word is taken without being classified, so a value may start with "-" or be the
        // name of a subcommand.
        value = m_words[m_next++];
      }
      auto& found = level(depth).of(*option);
      add(found, value);
      // add noted m_next, which is already past the value, so the index is set back by one. For
      // "-l java" at words 0 and 1, m_next is 2 and last_word becomes 1.
      found.last_word = m_next - 1;
    }
    // The rest of a cluster of short flags, "-qv", is read next.
    if (!rest.empty()) m_words.insert(m_words.begin() + m_next, "-" + rest);
  }

  void answer_builtin(std::size_t depth, const OptionRow& option) {
    std::vector<const CommandRow*> path;
    // Only the commands down to the one that accepted the option are described, not any chosen
    // below it.
    for (std::size_t i = 0; i <= depth; ++i) path.push_back(level(i).command);
    if (&option == &k_version) {
      auto name = m_program.display_name;
      // The display name already stands for the root, so the loop starts at 1: `config get` adds
      // "-config-get".
      for (std::size_t i = 1; i < path.size(); ++i) name += "-" + std::string(path[i]->name);
      m_answer = Answer{0, fmt::format("{} {}\n", name, m_program.version), ""};
      return;
    }
    m_answer = Answer{
        0, render_help(m_program, path, &option == &k_long_help, terminal::Styles{m_colors.out}),
        ""};
  }

  // ---- once every word is read

  bool from_variable(const OptionRow& option) {
    auto name = variable_of(m_program, option);
    return !name.empty() && m_program.env.get(name).has_value();
  }

  void check_repeated() {
    for (const auto& level : m_matches.levels) {
      for (const auto& found : level.found) {
        // Only options of kind Value are held to one occurrence. Counts come from the command line
        // alone at this point, so a counted variable cannot trip this.
        if (found.option->kind == Kind::Value && found.count > 1) {
          throw UsageError{.kind = Refusal::Repeated, .option = display(*found.option)};
        }
      }
    }
  }

  // An option whose variable is set is not required of the command line,
  // nor by the options that need it: that is checked once the variables are
  // applied.
  void check_requirements() {
    for (const auto& level : m_matches.levels) {
      for (const auto& found : level.found) {
        const auto& option = *found.option;
        if (option.required && !found.given() && !from_variable(option)) {
          throw UsageError{.kind = Refusal::MissingArgument, .option = display(option)};
        }
        if (!found.given()) continue;
        // The names in needs and excludes must belong to options of the same command, because the
        // lookup's result is dereferenced directly and then searched for in this level.
        for (auto name : option.needs) {
          const auto& needed = *level.command->option(name);
          if (!level.of(needed).given() && !from_variable(needed)) {
            throw UsageError{.kind = Refusal::MissingArgument, .option = display(needed)};
          }
        }
        for (auto name : option.excludes) {
          const auto& excluded = level.of(*level.command->option(name));
          if (excluded.given()) {
            throw UsageError{
                .kind = Refusal::Conflict, .word = excluded.name(), .option = found.name()};
          }
        }
      }
    }
  }

  // A word that no command took: a mistyped option, or a mistyped subcommand
  // where one may stand.
  void check_extras() {
    std::vector<std::string> words;
    bool refused = false;
    for (const auto& extra : m_extras) {
      words.push_back(extra.word);
      refused = refused || !extra.marker;
    }
    // A "--" with nothing refused after it is no error here; finish deals with it if no command
    // was chosen.
    if (!refused) return;
    if (std::any_of(m_extras.begin(), m_extras.end(), [](const Extra& e) { return e.marker; })) {
      // The marker is dropped so that the report names a real word: for "--" and "foo" it is
      // "foo". Only one is erased, since a second "--" counts as a word. Something always remains,
      // because at least one extra is not the marker.
      words.erase(std::find(words.begin(), words.end(), "--"));
    }
    throw unexpected(words.front());
  }

  // Picks the error and the names to suggest from. With no command chosen, a word without a dash
  // is taken for a subcommand. An unknown short option such as "-x" gets no suggestion.
  UsageError unexpected(const std::string& word) {
    auto path = m_matches.reported();
    const auto& innermost = *path.back();
    if (path.size() == 1 && !word.starts_with("-")) {
      return unrecognized_subcommand(innermost, word);
    }
    UsageError error{.kind = Refusal::UnknownArgument, .word = word};
    std::vector<std::string> names;
    if (word.starts_with("--")) {
      // Walks from the innermost command outwards, since each of them could have taken the option.
      for (auto command = path.rbegin(); command != path.rend(); ++command) {
        for (const auto* option : k_builtin) {
          if (!option->name.empty() && !is_help(**command)) {
            names.push_back("--" + std::string(option->name));
          }
        }
        for (const auto* option : (*command)->options) {
          if (option->positional()) continue;
          names.push_back("--" + std::string(option->name));
          if (!option->alias.empty()) names.push_back("--" + std::string(option->alias));
        }
      }
      error.tip = similar("argument", word, names);
    } else if (!word.starts_with("-")) {
      for (const auto* sub : visible_subcommands(innermost)) names.emplace_back(sub->name);
      error.tip = similar("subcommand", word, names);
    }
    return error;
  }

  static UsageError unrecognized_subcommand(const CommandRow& parent, const std::string& name) {
    std::vector<std::string> names;
    for (const auto* sub : visible_subcommands(parent)) names.emplace_back(sub->name);
    return {.kind = Refusal::UnknownSubcommand,
            .word = name,
            .tip = similar("subcommand", name, names)};
  }

  // Handles the two cases that end without a match to run: no command chosen, which is an error,
  // and the help command, which is answered here.
  std::optional<Answer> finish() {
    if (m_matches.levels.size() == 1) {
      // check_extras has already refused all other words, so what is left can only be the "--"
      // marker.
      if (!m_extras.empty()) throw unrecognized_subcommand(*m_program.root, m_extras.front().word);
      UsageError error{.kind = Refusal::MissingSubcommand, .word = m_program.usage_name};
      for (const auto* sub : visible_subcommands(*m_program.root))
        error.accepted.emplace_back(sub->name);
      throw error;
    }
    if (!is_help(command(1))) return std::nullopt;
    std::vector<const CommandRow*> path{m_program.root};
    // The help command must declare its list of command names first. Each name is looked up below
    // the one before, so `help config get` walks from the root to config to get. Without names the
    // path is the root alone, which gives the top level's help.
    for (const auto& name : level(1).found.front().values) {
      const CommandRow* next = nullptr;
      for (const auto* sub : path.back()->subcommands) {
        if (sub->answers(name)) next = sub;
      }
      if (next == nullptr) throw unrecognized_subcommand(*path.back(), name);
      path.push_back(next);
    }
    return Answer{0, render_help(m_program, path, true, terminal::Styles{m_colors.out}), ""};
  }

  // Each option of the commands chosen that the command line left out takes
  // its variable's value; a variable sets the option of the innermost command
  // that has one of its name.
  void apply_environment() {
    std::set<std::string> claimed;
    std::vector<std::pair<const Level*, const Found*>> applied;
    for (auto level = m_matches.levels.rbegin(); level != m_matches.levels.rend(); ++level) {
      for (auto& found : level->found) {
        const auto& option = *found.option;
        auto name = variable_of(m_program, option);
        // The name is claimed before given() is asked, so an option typed for an inner command
        // also keeps the variable from setting an outer option of the same variable.
        if (name.empty() || !claimed.insert(name).second || found.given()) continue;
        // An option the command line excludes is left unset, not refused.
        if (std::any_of(option.excludes.begin(), option.excludes.end(),
                        [&](std::string_view other) {
                          // typed() leaves out values that came from variables; two variables that
                          // exclude each other are refused in the second pass instead.
                          return level->of(*level->command->option(other)).typed();
                        })) {
          continue;
        }
        auto value = m_program.env.get(name);
        if (!value) continue;
        std::size_t times = 0;
        bool counted = option.kind == Kind::Count;
        if (option.takes_value()) {
          // Empty counts as unset, as for PACT_CONFIG_FILE.
          times = value->empty() ? 0 : 1;
        } else if (auto count = occurrences(*value, counted)) {
          times = *count;
        } else {
          throw UsageError{
              .kind = Refusal::InvalidValue,
              .word = *value,
              .option = name,
              .reason = counted ? "value was not a count or a boolean" : "value was not a boolean"};
        }
        // An empty value or a false word leaves the option as not given, and no variable is
        // recorded as its source.
        if (times == 0) continue;
        found.count = times;
        if (option.takes_value()) found.values.push_back(*value);
        found.variable = name;
        // These pointers stay valid because no level or option record is added or removed once
        // reading is over.
        applied.emplace_back(&*level, &found);
      }
    }
    // The command line was checked alone.
    for (const auto& [owner, found] : applied) {
      const auto& level = *owner;
      // Options excluded by a typed one were skipped above, so both sides of this conflict came
      // from variables, and name() reports them as such.
      for (auto other : found->option->excludes) {
        const auto& excluded = level.of(*level.command->option(other));
        if (excluded.given()) {
          throw UsageError{
              .kind = Refusal::Conflict, .word = excluded.name(), .option = found->name()};
        }
      }
      for (auto other : found->option->needs) {
        const auto& needed = *level.command->option(other);
        if (!level.of(needed).given()) {
          throw UsageError{.kind = Refusal::MissingArgument, .option = display(needed)};
        }
      }
    }
    check_deferred();
  }

  // What check_requirements left to the variables.
  void check_deferred() {
    for (const auto& level : m_matches.levels) {
      for (const auto& found : level.found) {
        const auto& option = *found.option;
        if (!from_variable(option)) continue;
        if (option.required && !found.given()) {
          throw UsageError{.kind = Refusal::MissingArgument, .option = display(option)};
        }
        // The needs are searched in reverse, for other options given that name this one.
        for (const auto& other : level.found) {
          const auto& needs = other.option->needs;
          if (std::find(needs.begin(), needs.end(), option.name) == needs.end()) continue;
          if (other.given() && !found.given()) {
            throw UsageError{.kind = Refusal::MissingArgument, .option = display(option)};
          }
        }
      }
    }
  }

  const Program& m_program;
  std::vector<std::string> m_words;
  Colors m_colors;
  std::size_t m_next = 0;
  Matches m_matches;
  std::vector<std::size_t> m_chosen;  // subcommands chosen at each depth
  std::vector<Extra> m_extras;        // words nobody took, in order
  std::optional<Answer> m_answer;
};

}  // namespace

// The prefix is copied as it stands and must bring its own separator: "APP_" and "dry-run" give
// "APP_DRY_RUN".
std::string derived_variable(std::string_view prefix, const OptionRow& option) {
  std::string name(prefix);
  for (char c : option.name) {
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// An empty result means no variable, and callers must test for it. A variable the option names
// itself is returned without a look at taken_variables, which limits only the derived names.
std::string variable_of(const Program& program, const OptionRow& option) {
  if (option.positional() || option.name.empty()) return "";
  if (!option.env.empty()) return std::string(option.env);
  auto name = derived_variable(program.variable_prefix, option);
  const auto& taken = program.taken_variables;
  return std::find(taken.begin(), taken.end(), name) == taken.end() ? name : "";
}

std::variant<Matches, Answer> parse(const Program& program, const std::vector<std::string>& words,
                                    Colors colors) {
  if (words.empty()) {
    // A call without words gets the short help on standard error with status 2, so a script sees
    // it as a failure.
    return Answer{2, "", render_help(program, {program.root}, false, terminal::Styles{colors.err})};
  }
  return Matcher(program, split_short_values(words), colors).run();
}

// Takes the error by value because it may fill in the word and then hands the error on in the
// answer. Commands chosen after "--" are not part of the path.
Answer usage_error(const Program& program, const Matches& matches, UsageError error,
                   Colors colors) {
  terminal::Styles styles{colors.err};
  auto path = matches.reported();
  if (error.kind == UsageError::Kind::MissingSubcommand && error.word.empty()) {
    error.word = usage_name(program, path);
  }
  auto report =
      fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n",
                  styles.error_label("error:"), describe(error, styles), styles.header("Usage:"),
                  usage_line(program, path, styles), styles.literal("--help"));
  // The error is moved only now, after describe has read it for the report.
  return Answer{2, "", std::move(report), std::move(error)};
}

}  // namespace corvane_ai::grammar
