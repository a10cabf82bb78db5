/*
 * Converts matched command-line values into the typed fields of an argument struct, with one
 * overload for each kind of field. Single-valued fields take the last value given, while vectors
 * append all of them in order. Text is checked as UTF-8 and streams go through their own open or
 * check step; a failure in either leaves as a grammar::UsageError.
 */
#include "commands/bind.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace corvane_ai::commands {

namespace {

// The stream type picks the branch at compile time, so the untaken one, with its other return
// type, is never instantiated.
template <typename Stream>
Stream open_stream(const Found& found, const std::string& value) {
  try {
    if constexpr (std::is_same_v<Stream, inputs::InputStream>) {
      return inputs::InputStream::open(found.name(), value);
    } else {
      return inputs::OutputStream::check(found.name(), value);
    }
  } catch (const Error& error) {
    throw grammar::UsageError{.reason = error.message()};
  }
}

}  // namespace

namespace {

std::string checked_text(const Found& found, const std::string& value) {
  if (!text::is_valid_utf8(value)) {
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::InvalidUtf8,
                              .option = found.display()};
  }
  return value;
}

}  // namespace

// Needs at least one value, since back() on an empty list is undefined.
std::string text_of(const Found& found) { return checked_text(found, found.values.back()); }

void assign(bool& field, const Found& found) { field = found.given(); }

void assign(std::uint8_t& field, const Found& found) {
  // Capped before narrowing: 300 is stored as 255, where a bare cast would wrap to 44.
  field = static_cast<std::uint8_t>(std::min<std::size_t>(found.count, 255));
}

void assign(std::string& field, const Found& found) { field = text_of(found); }

void assign(std::optional<std::string>& field, const Found& found) { field = text_of(found); }

void assign(std::vector<std::string>& field, const Found& found) {
  // Appends, so anything already in the field stays in front.
  for (const auto& value : found.values) field.push_back(checked_text(found, value));
}

void assign(inputs::InputStream& field, const Found& found) {
  field = open_stream<inputs::InputStream>(found, found.values.back());
}

void assign(std::optional<inputs::InputStream>& field, const Found& found) {
  field = open_stream<inputs::InputStream>(found, found.values.back());
}

void assign(std::vector<inputs::InputStream>& field, const Found& found) {
  for (const auto& value : found.values) {
    field.push_back(open_stream<inputs::InputStream>(found, value));
  }
}

void assign(inputs::OutputStream& field, const Found& found) {
  field = open_stream<inputs::OutputStream>(found, found.values.back());
}

void assign(std::optional<inputs::OutputStream>& field, const Found& found) {
  field = open_stream<inputs::OutputStream>(found, found.values.back());
}

}  // namespace corvane_ai::commands
