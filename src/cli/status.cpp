/*
 * Declares the one option of a command and returns the conversion that makes StatusArgs from it
 * once the command line is read, taking `human` when no format is given.
 */
#include "commands/status.hpp"

#include "cli/choice.hpp"
#include "cli/grammar.hpp"

namespace corvane_ai::cli {

Convert define_status(Grammar& grammar, CLI::App& app) {
  grammar.value_option(app, "--format", "FORMAT",
                       {.help = "Output format",
                        .possible_values = possible_values(k_format_choices),
                        .default_value = "human"});
  return [](const Grammar&, const CLI::App& app) -> Command {
    return commands::status::StatusArgs{
        .format = parse_choice(k_format_choices, value_of(app, "--format").value_or("human"),
                               option_display(app, "--format"))};
  };
}

}  // namespace corvane_ai::cli
