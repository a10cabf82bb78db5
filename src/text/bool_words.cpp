/*
 * Folds ASCII case and builds the word tests on that; parse_bool_word compares through
 * equals_ignoring_case, so it needs no lowered copy of the word.
 */
#include "text/bool_words.hpp"

#include <algorithm>

namespace corvane_ai::text {

namespace {

// Independent of the locale: bytes outside A-Z, those of UTF-8 included, pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // With both ends given, texts of different length are unequal, so "tr" does not match "true".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), lower);
  return text;
}

std::optional<bool> parse_bool_word(std::string_view word) {
  auto is_one_of = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view known) { return equals_ignoring_case(word, known); });
  };
  if (is_one_of({"y", "yes", "t", "true", "on", "1"})) return true;
  if (is_one_of({"n", "no", "f", "false", "off", "0"})) return false;
  return std::nullopt;
}

}  // namespace corvane_ai::text
