#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "grammar/rows.hpp"

// What the matcher found, read back by the commands' conversions.
namespace corvane_ai::grammar {

// One option of a chosen command as the command line or its variable gave it.
struct Found {
  const OptionRow* option = nullptr;
  std::vector<std::string> values;  // one per occurrence of an option that takes a value
  std::size_t count = 0;            // occurrences
  std::size_t last_word = 0;        // index of the word that gave it last
  std::string variable;             // the variable it came from, if it did

  bool given() const { return count > 0; }
  bool typed() const { return count > 0 && variable.empty(); }
  // "--name" ("-n" without a long name), a positional's name, or the
  // variable that gave the value, so that messages point at its source.
  std::string name() const;
  // As usage lines show it: "--name <VALUE>", "<NAME>", or the variable.
  std::string display() const;
  // The index of the value among the option's choices.
  std::size_t choice() const;
};

// A command chosen on the command line and its options, in the order the
// command declares them.
struct Level {
  const CommandRow* command = nullptr;
  std::vector<Found> found;
  // Chosen by a word after "--": the command runs, but usage errors speak of
  // the command above it.
  bool after_marker = false;

  Found& of(const OptionRow& option);
  const Found& of(const OptionRow& option) const;
  // Each option given, in declaration order, stored into `target`.
  void bind(void* target) const;
};

// The commands chosen, outermost first.
struct Matches {
  std::vector<Level> levels;
  const Level* chosen(const CommandRow& command) const;
  // The commands usage errors speak of, outermost first.
  std::vector<const CommandRow*> reported() const;
};

// "--name <VALUE>" for a row, as usage lines and help show it.
std::string display(const OptionRow& option);

}  // namespace corvane_ai::grammar
