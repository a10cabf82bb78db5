#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "cli/grammar.hpp"
#include "config/env_names.hpp"
#include "config/keys.hpp"
#include "text/bool_words.hpp"

// Options set by environment variables. CLI11 would read its own fallbacks
// with getenv (and for commands not chosen too); the parser reads the run's
// snapshot instead, after CLI11 has matched the command line, which wins.
namespace corvane_ai::cli {

namespace {

bool takes_value(const CLI::Option& option) {
  return option.get_expected_max() > 0 && option.get_type_size() != 0;
}

bool on_command_line(const CLI::Option& option) {
  return option.count() > 0 && option.get_envname().empty();
}

// How many times a flag's variable sets it: the words of a boolean, and for
// a counted flag (-v) a count too; none for any other word.
std::optional<std::size_t> occurrences(const std::string& value, bool counted) {
  if (auto flag = text::parse_bool_word(value)) return *flag ? 1 : 0;
  if (!counted || value.empty() || value.size() > 3 ||
      !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  auto count = std::stoul(value);
  if (count > 255) return std::nullopt;
  return count;
}

// CORVANE_AI_ and the option's long name in upper snake case.
std::string derived_variable(const CLI::Option& option) {
  std::string name(system::env_names::k_option_prefix);
  for (char c : option.get_lnames().front()) {
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// What a variable that sets no option means instead.
std::string meaning(const std::string& variable) {
  for (const auto& key : config::k_key_table) {
    if (key.env.name != nullptr && key.env.name == variable) {
      return fmt::format("`{}` sets the configuration key `{}`", variable, key.name);
    }
  }
  return fmt::format("the program reads `{}` with another meaning", variable);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  if (items.size() < 2) return items.empty() ? "" : items.front();
  return fmt::format("{} and {}", fmt::join(items.begin(), items.end() - 1, ", "), items.back());
}

}  // namespace

std::vector<CLI::App*> Grammar::all_commands() {
  std::vector<CLI::App*> apps{&m_root};
  for (std::size_t i = 0; i < apps.size(); ++i) {
    for (auto* sub : apps[i]->get_subcommands([](CLI::App*) { return true; })) apps.push_back(sub);
  }
  return apps;
}

std::string Grammar::variables_note() {
  std::set<std::string> seen;
  std::vector<std::string> own;
  std::vector<std::string> none;
  for (auto* app : all_commands()) {
    for (const auto* option : app->get_options()) {
      const auto* doc = find_option_doc(option);
      if (doc == nullptr || option->get_positional() || option->get_lnames().empty()) continue;
      auto name = "`--" + option->get_lnames().front() + "`";
      if (!seen.insert(name).second) continue;
      if (!doc->env.empty()) {
        own.push_back(fmt::format("{} with `{}`", name, doc->env));
      } else if (variable(*option).empty()) {
        none.push_back(fmt::format("{} has none: {}", name, meaning(derived_variable(*option))));
      }
    }
  }
  return fmt::format(
      "Options with a variable of their own keep it: {}. {}. A flag's variable takes `1`, "
      "`true`, `yes` or `on` (`0`, `false`, `no` and `off` leave it unset; `CORVANE_AI_VERBOSE` "
      "also takes a count), a repeatable option's variable one value; an option on the command "
      "line wins over its variable.",
      listed(own), listed(none));
}

std::string Grammar::variable(const CLI::Option& option) const {
  const auto* doc = find_option_doc(&option);
  if (doc == nullptr || option.get_positional() || option.get_lnames().empty()) return "";
  if (!doc->env.empty()) return doc->env;
  auto name = derived_variable(option);
  const auto& taken = config::env_names::k_all;
  return std::find(taken.begin(), taken.end(), name) == taken.end() ? name : "";
}

void Grammar::defer_requirements() {
  for (auto* app : all_commands()) {
    auto options = app->get_options();
    for (auto* option : options) {
      auto name = variable(*option);
      if (name.empty() || !m_env.get(name)) continue;
      if (option->get_required()) {
        option->required(false);
        m_deferred.push_back({app, option, nullptr});
      }
      for (auto* other : options) {
        if (other->get_needs().contains(option)) {
          other->remove_needs(option);
          m_deferred.push_back({app, other, option});
        }
      }
    }
  }
}

void Grammar::apply_environment() {
  std::vector<CLI::App*> chosen{&m_root};
  while (!chosen.back()->get_subcommands().empty()) {
    chosen.push_back(chosen.back()->get_subcommands().back());
  }
  // A variable sets the option of the innermost command that has one of its
  // name: `CORVANE_AI_OUTPUT` is the output of `generate request-response`,
  // not of `generate` too.
  std::set<std::string> claimed;
  std::vector<CLI::Option*> applied;
  for (auto app = chosen.rbegin(); app != chosen.rend(); ++app) {
    for (auto* option : (*app)->get_options()) {
      auto name = variable(*option);
      if (name.empty() || !claimed.insert(name).second || option->count() > 0) continue;
      // An option the command line excludes is left unset, not refused.
      auto excludes = option->get_excludes();
      if (std::any_of(excludes.begin(), excludes.end(),
                      [](const CLI::Option* other) { return on_command_line(*other); })) {
        continue;
      }
      auto value = m_env.get(name);
      if (!value) continue;
      std::size_t times = 0;
      if (takes_value(*option)) {
        // Empty counts as unset, as for PACT_CONFIG_FILE.
        times = value->empty() ? 0 : 1;
      } else if (auto count = occurrences(*value, option_doc(option).counted)) {
        times = *count;
      } else {
        throw UsageError{.kind = UsageError::Kind::InvalidValue,
                         .word = *value,
                         .option = name,
                         .reason = option_doc(option).counted ? "value was not a count or a boolean"
                                                              : "value was not a boolean"};
      }
      if (times == 0) continue;
      for (std::size_t i = 0; i < times; ++i) {
        option->add_result(takes_value(*option) ? *value : "true");
      }
      option->envname(name);
      applied.push_back(option);
    }
  }
  // CLI11 checked the command line alone.
  for (const auto* option : applied) {
    for (const auto* other : option->get_excludes()) {
      if (other->count() > 0) {
        throw UsageError{.kind = UsageError::Kind::Conflict,
                         .word = option_name(*other),
                         .option = option_name(*option)};
      }
    }
    for (const auto* needed : option->get_needs()) {
      if (needed->count() == 0) {
        throw UsageError{.kind = UsageError::Kind::MissingArgument,
                         .option = option_display(*needed)};
      }
    }
  }
  for (const auto& deferred : m_deferred) {
    if (std::find(chosen.begin(), chosen.end(), deferred.app) == chosen.end()) continue;
    if (deferred.needed == nullptr && deferred.option->count() == 0) {
      throw UsageError{.kind = UsageError::Kind::MissingArgument,
                       .option = option_display(*deferred.option)};
    }
    if (deferred.needed != nullptr && deferred.option->count() > 0 &&
        deferred.needed->count() == 0) {
      throw UsageError{.kind = UsageError::Kind::MissingArgument,
                       .option = option_display(*deferred.needed)};
    }
  }
}

}  // namespace corvane_ai::cli
