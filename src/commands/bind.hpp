#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "grammar/matches.hpp"
#include "grammar/usage_error.hpp"
#include "inputs/inputs.hpp"

// Turning what the grammar matched into the fields of a command's arguments:
// a row names its field (`.bind = bind<&Args::field>`) and the field's type
// chooses the conversion.
namespace corvane_ai::commands {

using grammar::Found;

void assign(bool& field, const Found& found);
void assign(std::uint8_t& field, const Found& found);  // a count, at most 255
// Free text must be UTF-8: it goes into requests as JSON text.
void assign(std::string& field, const Found& found);
void assign(std::optional<std::string>& field, const Found& found);
void assign(std::vector<std::string>& field, const Found& found);
void assign(inputs::InputStream& field, const Found& found);
void assign(std::optional<inputs::InputStream>& field, const Found& found);
void assign(std::vector<inputs::InputStream>& field, const Found& found);
void assign(inputs::OutputStream& field, const Found& found);
void assign(std::optional<inputs::OutputStream>& field, const Found& found);
// The rows list the choices in the enumeration's order.
template <typename Enum>
requires std::is_enum_v<Enum>
void assign(Enum& field, const Found& found) { field = static_cast<Enum>(found.choice()); }

// The value checked as text and then given to `parse`, whose Error becomes a
// usage error naming the option.
std::string text_of(const Found& found);
template <typename Parse>
auto parse_value(const Found& found, Parse parse) {
  auto text = text_of(found);
  try {
    return parse(text);
  } catch (const Error& error) {
    throw grammar::UsageError{.kind = grammar::UsageError::Kind::InvalidValue,
                              .word = found.values.back(),
                              .option = found.display(),
                              .reason = error.message()};
  }
}

template <typename Member>
struct MemberOf;
template <typename Class, typename Type>
struct MemberOf<Type Class::*> {
  using Owner = Class;
};

template <auto Member>
void bind(void* target, const Found& found) {
  using Owner = typename MemberOf<decltype(Member)>::Owner;
  assign(static_cast<Owner*>(target)->*Member, found);
}

// The arguments of a command: each option given stored into its field.
template <typename Args>
Args collect(const grammar::Level& level) {
  Args args{};
  level.bind(&args);
  return args;
}

}  // namespace corvane_ai::commands
