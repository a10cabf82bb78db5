#pragma once

#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_style.hpp"

namespace corvane_ai::grammar {

// A command line the parser refused, in parts, so that the report can style
// what was typed apart from the options named and the values accepted.
struct UsageError {
  enum class Kind {
    UnknownArgument,    // unexpected argument '<word>' found
    UnknownSubcommand,  // unrecognized subcommand '<word>'
    MissingSubcommand,  // '<word>' (a command) requires a subcommand; `accepted` lists them
    MissingArgument,    // the required <option> was not given
    MissingValue,       // <option> was given without its value
    UnexpectedValue,    // the flag <option> was given the value <word>
    Conflict,           // <option> cannot be used with <word>, or with what <reason> says
    Repeated,           // <option> was given more than once
    InvalidValue,       // <word> is no value of <option>, for <reason> or not among `accepted`
    InvalidUtf8,        // the value of <option> is not UTF-8
    Refused,            // <reason> alone says what is wrong
  };

  // "a similar <noun> exists: '<name>'"
  struct Tip {
    std::string noun;
    std::string name;
    bool operator==(const Tip&) const = default;
  };

  Kind kind = Kind::Refused;
  std::string word;    // what the user typed that was refused
  std::string option;  // the option concerned, as usage lines show it: "--format <FORMAT>"
  std::string reason;
  std::vector<std::string> accepted;  // the values or subcommands that would do
  std::optional<Tip> tip;             // the known name closest to `word`, if one is close

  bool operator==(const UsageError&) const = default;
};

// The message of the report (without the "error:" label and the usage),
// with `styles` applied to its parts: what was typed and is at fault as
// invalid, an option that only gives the context as a literal, and what is
// missing or would be accepted (the tip too) as valid.
std::string describe(const UsageError& error, const terminal::Styles& styles);

// A tip naming the one of `known` closest to `typed`, if one is close enough
// to be a likely typo.
std::optional<UsageError::Tip> similar(const std::string& noun, const std::string& typed,
                                       const std::vector<std::string>& known);

}  // namespace corvane_ai::grammar
