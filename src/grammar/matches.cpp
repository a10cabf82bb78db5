/*
 * Reads back what the matcher recorded and words it for messages. A Level finds an option's record
 * by the address of its row, so callers must pass the very row the command declares, not a copy.
 * Where a value came from a variable, messages show the variable in place of the option.
 */
#include "grammar/matches.hpp"

#include <stdexcept>

#include "grammar/usage_error.hpp"

namespace corvane_ai::grammar {

namespace {

std::string typed_name(const OptionRow& option) {
  if (option.positional()) return std::string(option.name);
  if (option.name.empty()) return std::string("-") + option.short_name;
  return "--" + std::string(option.name);
}

}  // namespace

std::string display(const OptionRow& option) {
  if (option.positional()) return "<" + std::string(option.name) + ">";
  if (option.takes_value()) return typed_name(option) + " <" + std::string(option.value_name) + ">";
  return typed_name(option);
}

std::string Found::name() const { return variable.empty() ? typed_name(*option) : variable; }

std::string Found::display() const {
  return variable.empty() ? grammar::display(*option) : variable;
}

std::size_t Found::choice() const {
  // Needs at least one value, so ask only for an option that was given and takes one. The last
  // value counts; the accepted words are collected on the way, ready for the error.
  const auto& word = values.back();
  UsageError error{.kind = UsageError::Kind::InvalidValue, .word = word, .option = display()};
  std::size_t index = 0;
  for (const auto& choice : option->choices) {
    if (choice.word == word) return index;
    error.accepted.emplace_back(choice.word);
    ++index;
  }
  throw error;
}

Found& Level::of(const OptionRow& option) {
  for (auto& found : found) {
    if (found.option == &option) return found;
  }
  throw std::logic_error("option of another command");
}

const Found& Level::of(const OptionRow& option) const {
  return const_cast<Level&>(*this).of(option);
}

void Level::bind(void* target) const {
  for (const auto& each : found) {
    // An option not given leaves the target as it was.
    if (each.given() && each.option->bind != nullptr) each.option->bind(target, each);
  }
}

const Level* Matches::chosen(const CommandRow& command) const {
  for (const auto& level : levels) {
    if (level.command == &command) return &level;
  }
  return nullptr;
}

std::vector<const CommandRow*> Matches::reported() const {
  std::vector<const CommandRow*> path;
  for (const auto& level : levels) {
    // Levels below one chosen after "--" are cut off with it.
    if (level.after_marker) break;
    path.push_back(level.command);
  }
  return path;
}

}  // namespace corvane_ai::grammar
