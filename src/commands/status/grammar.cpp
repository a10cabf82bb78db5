/*
 * Describes the `status` command to the grammar and turns what was matched into its StatusArgs,
 * with the format option bound to the struct's field.
 */
#include "commands/grammar.hpp"

#include "commands/bind.hpp"
#include "commands/status/status.hpp"

namespace corvane_ai::commands::status {

namespace {

const grammar::OptionRow k_format = format_option(bind<&StatusArgs::format>);

}  // namespace

const grammar::CommandRow k_command{
    .name = "status",
    .about = "Check AI feature access and credits",
    .long_about = {"Check AI feature access and credits",
                   "This command allows the user to check if they have access to the AI feature "
                   "and view information about their AI credits (total, used, and remaining)."},
    .options = {&k_format}};

// `status` must be the command the matches chose, since the result of chosen is dereferenced
// directly.
StatusArgs arguments(const grammar::Matches& matches) {
  return collect<StatusArgs>(*matches.chosen(k_command));
}

}  // namespace corvane_ai::commands::status
