/*
 * Scores known names against a typed one and turns a refused command line into the styled message
 * the user reads. `similar` runs the Jaro score over the names and returns the best as a tip,
 * ready for the error's `tip` field. `describe` picks the sentence by the error's kind, fills in
 * the typed word, option, reason or accepted values, and appends the tip last, whatever the kind.
 * Neither function keeps state or changes its input.
 */
#include "grammar/usage_error.hpp"

#include <algorithm>

#include <fmt/format.h>

// Usage errors told in the tool's own words, with typo hints.
namespace corvane_ai::grammar {

namespace {

using terminal::Styles;
using Kind = UsageError::Kind;

// Jaro similarity: 1 for equal texts, 0 for texts with nothing in common.
double jaro(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a == b ? 1.0 : 0.0;
  // Equal characters match only if they are at most this far apart: lengths 4 and 5 give 5 / 2 - 1
  // = 1. The test for zero keeps the unsigned subtraction from wrapping for one-letter texts.
  auto window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto from = i > window ? i - window : 0;
    auto to = std::min(b.size(), i + window + 1);
    for (auto j = from; j < to; ++j) {
      // A character of `b` is paired once at most, so a doubled letter in `a` needs two in `b`.
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // Compares the matched characters of both texts in order. Both sides hold equally many matches,
  // so the inner loop stops before the end of `b`. For "form" and "from" two places differ, which
  // counts as one swap: (1 + 1 + 3/4) / 3 = 0.92.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j++]) ++transpositions;
  }
  double m = static_cast<double>(matches);
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

}  // namespace

std::optional<UsageError::Tip> similar(const std::string& noun, const std::string& typed,
                                       const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  // A name must score above 0.7, and a later one must beat the best so far, so a tie keeps the
  // earlier name.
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
      // Without a word, the reason completes the sentence, neither quoted nor styled.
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
  if (error.tip) {
    text += fmt::format("\n\n  tip: a similar {} exists: '{}'", error.tip->noun,
                        styles.valid(error.tip->name));
  }
  return text;
}

}  // namespace corvane_ai::grammar
