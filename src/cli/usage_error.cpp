/*
 * Turns a CLI11 parse error into a UsageError and that into the styled report. refusal goes by the
 * type of the exception and then searches the chosen commands for the word or option at fault,
 * leaving wrong numbers of values to value_count_error. describe words the result, and usage_error
 * adds the label, the usage line and exit code 2. The searches read what the failed parse left
 * behind, such as option counts, remaining words and chosen subcommands, so they must run before
 * the app is parsed again.
 */
#include "cli/usage_error.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/grammar.hpp"

// Usage errors: what CLI11 refused, told in the tool's own words with typo
// hints, and the styled report with the usage line.
namespace corvane_ai::cli {

namespace {

using terminal::Styles;
using Kind = UsageError::Kind;

// Jaro similarity: 1 for equal texts, 0 for texts with nothing in common.
double jaro(std::string_view a, std::string_view b) {
  // Two empty texts are equal and score 1; an empty one against any other scores 0, which also
  // keeps the divisions below away from zero sizes.
  if (a.empty() || b.empty()) return a == b ? 1.0 : 0.0;
  // Equal characters match only if their positions differ by at most this window. The test for
  // zero keeps the unsigned value from wrapping when both texts have one character.
  auto window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto from = i > window ? i - window : 0;
    auto to = std::min(b.size(), i + window + 1);
    for (auto j = from; j < to; ++j) {
      // Each character of b can serve only one character of a, so repeated letters are not counted
      // twice.
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // Walks the matched characters of both texts in order and counts the places where they differ.
  // Both sides hold the same number of matches, so j finds a partner for each i and cannot run
  // past the end.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j++]) ++transpositions;
  }
  double m = static_cast<double>(matches);
  // For --tset against --test all 6 characters match within a window of 2. Two of them stand out
  // of order, which counts as 1, so the score is (1 + 1 + 5/6) / 3, about 0.94.
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

// The first error `check` finds among the options of `commands`, visited in
// the order CLI11 checks them: the root's options first, in declaration order.
template <typename Check>
std::optional<UsageError> first_failure(const std::vector<const CLI::App*>& commands, Check check) {
  for (const auto* app : commands) {
    for (const auto* option : app->get_options()) {
      // An empty result means this option is not at fault and the search goes on.
      if (auto error = check(*option)) return error;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<UsageError::Tip> similar(const std::string& noun, const std::string& typed,
                                       const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  // A name has to score above 0.7 to be offered at all. On equal scores the earlier name stays, so
  // the order of the known names matters.
  double best_score = 0.7;
  for (const auto& name : known) {
    auto score = jaro(typed, name);
    if (score > best_score) {
      best_score = score;
      best = &name;
    }
  }
  if (best == nullptr) return std::nullopt;
  return UsageError::Tip{noun, *best};
}

// Returns the message without the "error:" label, the usage line or a final newline, which
// usage_error adds. Each kind reads only some of the fields, so whoever builds a UsageError must
// fill those its case uses: word for UnknownArgument, option for MissingArgument.
std::string describe(const UsageError& error, const Styles& styles) {
  auto invalid = [&](const std::string& text) { return "'" + styles.invalid(text) + "'"; };
  auto valid_list = [&](const std::vector<std::string>& items) {
    std::vector<std::string> styled;
    for (const auto& item : items) styled.push_back(styles.valid(item));
    return fmt::format("{}", fmt::join(styled, ", "));
  };
  std::string text;
  switch (error.kind) {
    case Kind::UnknownArgument:
      text = fmt::format("unexpected argument {} found", invalid(error.word));
      break;
    case Kind::UnknownSubcommand:
      text = fmt::format("unrecognized subcommand {}", invalid(error.word));
      break;
    case Kind::MissingSubcommand:
      text = fmt::format("{} requires a subcommand but one was not provided", invalid(error.word));
      if (!error.accepted.empty()) {
        text += fmt::format("\n  [subcommands: {}]", valid_list(error.accepted));
      }
      break;
    case Kind::MissingArgument:
      text = "the following required arguments were not provided:\n  " + styles.valid(error.option);
      break;
    case Kind::MissingValue:
      text = fmt::format("a value is required for {} but none was supplied", invalid(error.option));
      break;
    case Kind::UnexpectedValue:
      text = fmt::format("unexpected value {} for '{}' found; no more were expected",
                         invalid(error.word), styles.literal(error.option));
      break;
    case Kind::Conflict:
      // With no second option to quote, the reason takes its place unquoted and has to read as the
      // end of the sentence.
      text = fmt::format("the argument {} cannot be used with {}", invalid(error.option),
                         error.word.empty() ? error.reason : invalid(error.word));
      break;
    case Kind::Repeated:
      text = fmt::format("the argument {} cannot be used multiple times", invalid(error.option));
      break;
    case Kind::InvalidValue:
      text = fmt::format("invalid value {} for '{}'", invalid(error.word),
                         styles.literal(error.option));
      if (!error.reason.empty()) text += ": " + error.reason;
      if (!error.accepted.empty()) {
        text += fmt::format("\n  [possible values: {}]", valid_list(error.accepted));
      }
      break;
    case Kind::InvalidUtf8:
      text = fmt::format("invalid value for {}: invalid UTF-8 was detected", invalid(error.option));
      break;
    case Kind::Refused:
      text = error.reason;
      break;
  }
  // The tip is independent of the kind and follows whichever message was built.
  if (error.tip) {
    text += fmt::format("\n\n  tip: a similar {} exists: '{}'", error.tip->noun,
                        styles.valid(error.tip->name));
  }
  return text;
}

// Without a filter, get_subcommands() gives the subcommands the parse has reached, and the last
// one is followed at each level. The list runs from the root to the innermost command and holds at
// least the root, so callers may use back() unchecked.
std::vector<const CLI::App*> Grammar::chosen_commands() const {
  std::vector<const CLI::App*> commands{&m_root};
  for (auto chosen = m_root.get_subcommands(); !chosen.empty();
       chosen = commands.back()->get_subcommands()) {
    commands.push_back(chosen.back());
  }
  return commands;
}

UsageError Grammar::unrecognized_subcommand(const CLI::App& parent, const std::string& name) const {
  std::vector<std::string> names;
  // Hidden subcommands are not suggested.
  for (const auto* sub : visible_subcommands(parent)) names.push_back(sub->get_name());
  return {.kind = Kind::UnknownSubcommand, .word = name, .tip = similar("subcommand", name, names)};
}

// A word that no command took: a mistyped option, or a mistyped subcommand
// where one may stand.
UsageError Grammar::unexpected(const std::string& word) const {
  auto commands = chosen_commands();
  const auto& command = *commands.back();
  // At the root a bare word is taken for a mistyped subcommand. Below the root it stays an
  // unexpected argument, and at most the tip names a subcommand.
  if (&command == &m_root && !word.starts_with("-")) return unrecognized_subcommand(m_root, word);
  UsageError error{.kind = Kind::UnknownArgument, .word = word};
  std::vector<std::string> names;
  if (word.starts_with("--")) {
    // The innermost command goes first, so on equal scores its options win over those of the
    // commands above. Words with a single dash reach neither branch and get no tip.
    for (auto app = commands.rbegin(); app != commands.rend(); ++app) {
      for (const auto* option : (*app)->get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
      }
    }
    error.tip = similar("argument", word, names);
  } else if (!word.starts_with("-")) {
    for (const auto* sub : visible_subcommands(command)) names.push_back(sub->get_name());
    error.tip = similar("subcommand", word, names);
  }
  return error;
}

// The exception tells the sort of mistake but not which option made it, so each branch repeats the
// matching test on the options. A branch that finds nothing leaves found empty, and CLI11's
// sentence is used.
UsageError Grammar::refusal(const CLI::ParseError& error, std::size_t unread) const {
  auto commands = chosen_commands();
  std::optional<UsageError> found;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // Every command hands the words it does not take to the one above it, so
    // the root holds them all, in the order given; with them the "--" that
    // ends the options, which is no mistake.
    auto words = m_root.remaining();
    // remaining_size() does not count the "--" that remaining() lists, so a smaller count means
    // there is one for find to hit.
    if (m_root.remaining_size() < words.size()) {
      words.erase(std::find(words.begin(), words.end(), "--"));
    }
    if (!words.empty()) found = unexpected(words.front());
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // CLI11 raises this error for a missing subcommand too; if no required option is missing then,
    // its own sentence is shown.
    found = first_failure(commands, [](const CLI::Option& option) -> std::optional<UsageError> {
      if (!option.get_required() || option.count() > 0) return std::nullopt;
      return UsageError{.kind = Kind::MissingArgument, .option = option_display(option)};
    });
  } else if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    found = first_failure(commands, [](const CLI::Option& option) -> std::optional<UsageError> {
      if (option.count() == 0) return std::nullopt;
      for (const auto* needed : option.get_needs()) {
        if (needed->count() == 0) {
          // Names the option that is missing, not the one that needs it.
          return UsageError{.kind = Kind::MissingArgument, .option = option_display(*needed)};
        }
      }
      return std::nullopt;
    });
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    found = first_failure(commands, [](const CLI::Option& option) -> std::optional<UsageError> {
      if (option.count() == 0) return std::nullopt;
      for (const auto* excluded : option.get_excludes()) {
        if (excluded->count() > 0) {
          return UsageError{.kind = Kind::Conflict,
                            .word = option_name(*excluded),
                            .option = option_name(option)};
        }
      }
      return std::nullopt;
    });
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    found = value_count_error(commands, unread);
  }
  if (found) return *found;
  // Nothing to go by but CLI11's own sentence.
  std::string message = error.what();
  // The sentence follows the "error:" label, so it starts in lower case like the other messages.
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return {.reason = message};
}

// An option given the wrong number of values: a flag given one, an option
// left without one (both found while reading, so in the word read last), or
// an option given more than once (found afterwards).
std::optional<UsageError> Grammar::value_count_error(const std::vector<const CLI::App*>& commands,
                                                     std::size_t unread) const {
  if (unread < m_words.size()) {
    // The word read last stands just before the unread ones: of 3 words with none unread it is
    // index 2, with one unread index 1. The check above keeps the subtraction from wrapping when
    // no word was read.
    const auto& word = m_words[m_words.size() - unread - 1];
    auto equals = word.find('=');
    // --apply=yes carries a value; --apply= does not, as nothing follows the sign.
    bool has_value = equals != std::string::npos && equals + 1 < word.size();
    std::string name;
    if (word.starts_with("--")) {
      name = word.substr(0, equals);
    } else if (word.starts_with("-") && word.size() > 1) {
      // Of a cluster of short options, "-ql", the last is read last.
      name = "-" + word.substr(word.size() - 1);
    }
    const CLI::Option* option = nullptr;
    for (auto app = commands.rbegin(); option == nullptr && app != commands.rend(); ++app) {
      if (!name.empty()) option = (*app)->get_option_no_throw(name);
    }
    // For --apply=yes this reports the value yes as unexpected for --apply.
    if (option != nullptr && option->get_expected_max() == 0 && has_value) {
      return UsageError{
          .kind = Kind::UnexpectedValue, .word = word.substr(equals + 1), .option = name};
    }
    // Reported only when the word was the last on the line, where no value could follow. Both
    // --test and --test= in that place end up here.
    if (option != nullptr && option->get_expected_max() > 0 && unread == 0 && !has_value) {
      return UsageError{.kind = Kind::MissingValue, .option = option_display(*option)};
    }
  }
  return first_failure(commands, [](const CLI::Option& option) -> std::optional<UsageError> {
    // The floor of 1 lets a flag, whose maximum is 0, be given once. An option with a maximum of 1
    // given twice has a count of 2 and is reported, provided its policy is Throw; other policies
    // accept repetition.
    auto most = static_cast<std::size_t>(std::max(option.get_items_expected_max(), 1));
    if (option.get_multi_option_policy() != CLI::MultiOptionPolicy::Throw ||
        option.count() <= most) {
      return std::nullopt;
    }
    return UsageError{.kind = Kind::Repeated, .option = option_display(option)};
  });
}

ParseExit Grammar::usage_error(UsageError error) const {
  terminal::Styles styles{m_colors.err};
  // The report has to be built before error is moved into the result, because describe still reads
  // it. The usage line is that of the innermost command reached.
  auto report =
      fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n",
                  styles.error_label("error:"), describe(error, styles), styles.header("Usage:"),
                  usage_line(*chosen_commands().back(), styles), styles.literal("--help"));
  return ParseExit{2, "", std::move(report), std::move(error)};
}

}  // namespace corvane_ai::cli
