/*
 * Builds the help text of one command as a single string, from the CLI11 command tree and the
 * grammar's own tables of command and option texts. render_help is where the pieces meet: it takes
 * the usage row from usage_line, collects entries into titled sections, with option_entries
 * filling the option groups, and lays them out last. Entries carry a plain and a styled spelling,
 * because padding has to be counted without style codes. The tables are only read here, and m_docs
 * must already hold the command, since at() throws otherwise.
 */
#include <algorithm>

#include <fmt/format.h>

#include "cli/grammar.hpp"

// The help renderer: short (-h) and long (--help, `help`) forms.
namespace corvane_ai::cli {

using terminal::Styles;

// One row of a section. spec and styled_spec must show the same visible text: widths are measured
// on spec while styled_spec is printed, so a difference between them would shift the help column.
struct Grammar::Entry {
  std::string spec;  // unstyled, for alignment
  std::string styled_spec;
  std::string help;
  std::vector<std::string> details;  // long form only
};

namespace {

// <NAME> when required, [NAME] otherwise; "..." when it takes several values.
std::string positional_spec(const CLI::Option& option) {
  auto spec = option.get_required() ? "<" + option.get_name() + ">" : "[" + option.get_name() + "]";
  return option.get_expected_max() > 1 ? spec + "..." : spec;
}

// The fallback variable with the value it holds now, if any.
std::string env_note(const system::Environment& env, const std::string& name) {
  // A variable that is not set shows an empty value, as in [env: NAME=].
  return fmt::format("[env: {}={}]", name, env.get(name).value_or(""));
}

template <typename Entries>
std::size_t command_width(const Entries& entries) {
  // Measured on the plain spec; an empty list gives 0.
  std::size_t width = 0;
  for (const auto& entry : entries) width = std::max(width, entry.spec.size());
  return width;
}

std::string indent(const std::string& text) {
  // Ten spaces go before the first line and after each newline, so that a block of several lines,
  // such as the possible values, keeps one left edge.
  std::string out = "          ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "          ";
  }
  return out;
}

}  // namespace

// Passing a filter makes CLI11 go through all declared subcommands; without one it returns just
// those the parse has reached. An empty group is how CLI11 hides a subcommand, so those are
// dropped.
std::vector<const CLI::App*> Grammar::visible_subcommands(const CLI::App& app) {
  std::vector<const CLI::App*> visible;
  for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_group().empty()) visible.push_back(sub);
  }
  return visible;
}

// Adds to the visible subcommands the hidden ones that the command table marks as not listed. The
// table is consulted for the root alone, so a nested subcommand with an empty group stays out even
// if it shares its name with a table row.
std::vector<const CLI::App*> Grammar::documented_subcommands(const CLI::App& app) const {
  std::vector<const CLI::App*> documented;
  for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    bool unlisted_command =
        &app == &m_root && std::any_of(command_table().begin(), command_table().end(),
                                       [&](const CommandSpec& command) {
                                         return !command.listed && sub->get_name() == command.name;
                                       });
    if (!sub->get_group().empty() || unlisted_command) documented.push_back(sub);
  }
  return documented;
}

// The order is command name, [OPTIONS], required options, positionals, then <COMMAND>. A required
// option is spelled by its first long name, so it must have one: front() on an empty list is
// undefined.
std::string Grammar::usage_line(const CLI::App& app, const Styles& styles) const {
  std::string line = styles.literal(m_docs.at(&app).usage_name) + " [OPTIONS]";
  for (const auto* option : app.get_options()) {
    if (option->get_positional() || !option->get_required()) continue;
    line += " " + styles.literal("--" + option->get_lnames().front()) + " " +
            styles.placeholder(option->get_option_text());
  }
  for (const auto* option : app.get_options()) {
    if (option->get_positional()) line += " " + positional_spec(*option);
  }
  // m_help is left out here just as render_help leaves out its Commands section.
  if (&app != m_help && !visible_subcommands(app).empty()) line += " <COMMAND>";
  return line;
}

// Options without an entry in m_option_docs are skipped, so the rows for -h and -V are written by
// render_help itself.
std::vector<Grammar::Entry> Grammar::option_entries(const CLI::App& app, std::string_view group,
                                                    bool long_form, const Styles& styles) const {
  std::vector<Entry> entries;
  for (const auto* option : app.get_options()) {
    auto doc = m_option_docs.find(option);
    if (doc == m_option_docs.end() || doc->second.hidden || option->get_positional()) continue;
    if (option->get_group() != group) continue;
    const auto& snames = option->get_snames();
    const auto& lnames = option->get_lnames();
    // Four spaces take the room of a short name such as "-c, ", so the long names line up whether
    // or not a short one exists.
    std::string flags = snames.empty() ? "    " : "-" + snames.front() + ", ";
    std::string styled = snames.empty() ? "    " : styles.literal("-" + snames.front()) + ", ";
    if (!lnames.empty()) {
      flags += "--" + lnames.front();
      styled += styles.literal("--" + lnames.front());
    }
    // An option that takes a value shows its placeholder; the dots for repetition are considered
    // only for one that takes none.
    if (option->get_expected_max() > 0 && option->get_type_size() != 0) {
      flags += " " + option->get_option_text();
      styled += " " + styles.placeholder(option->get_option_text());
    } else if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ||
               doc->second.counted) {
      flags += "...";
      styled += "...";
    }
    Entry entry{flags, styled, doc->second.help, {}};
    const auto& d = doc->second;
    if (long_form) {
      // The first long paragraph replaces the short help and the others become details. Without a
      // long text the short help stays.
      if (!d.long_help.empty()) {
        entry.help = d.long_help.front();
        entry.details.assign(d.long_help.begin() + 1, d.long_help.end());
      }
      if (!d.possible_values.empty()) {
        std::size_t width = 0;
        for (const auto& [value, _] : d.possible_values) width = std::max(width, value.size());
        std::string block = "Possible values:";
        for (const auto& [value, help] : d.possible_values) {
          // Padding counts the plain value, not the styled one. With values of 5 and 4 characters
          // the width is 5, so 1 and 2 spaces follow the colon and the descriptions line up.
          block += fmt::format("\n- {}:{}{}", styles.literal(value),
                               std::string(width - value.size() + 1, ' '), help);
        }
        entry.details.push_back(block);
      }
      std::string tail;
      if (!d.default_value.empty()) tail += fmt::format("[default: {}]", d.default_value);
      if (!d.env.empty()) tail += (tail.empty() ? "" : " ") + env_note(m_env, d.env);
      if (!tail.empty()) entry.details.push_back(tail);
    } else {
      // The short form prints no details, so the same facts are appended to the help sentence
      // itself.
      if (!d.default_value.empty()) entry.help += fmt::format(" [default: {}]", d.default_value);
      if (!d.possible_values.empty()) {
        std::string values;
        for (const auto& [value, _] : d.possible_values) {
          values += (values.empty() ? "" : ", ") + value;
        }
        entry.help += fmt::format(" [possible values: {}]", values);
      }
      if (!d.env.empty()) entry.help += " " + env_note(m_env, d.env);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// All sections are collected before the first is printed, because the column width depends on
// every one of them. A section may be added empty, as the layout loop skips it.
std::string Grammar::render_help(const CLI::App& app, bool long_form, const Styles& styles) const {
  const auto& doc = m_docs.at(&app);
  std::string out;
  if (long_form) {
    for (const auto& paragraph : doc.long_about) out += paragraph + "\n\n";
  } else {
    out += doc.about + "\n\n";
  }
  out += styles.header("Usage:") + " " + usage_line(app, styles) + "\n";

  std::vector<std::pair<std::string, std::vector<Entry>>> sections;
  std::vector<Entry> commands;
  for (const auto* sub : visible_subcommands(app)) {
    if (&app == m_help) break;
    commands.push_back(
        {sub->get_name(), styles.literal(sub->get_name()), sub->get_description(), {}});
  }
  if (!commands.empty()) sections.emplace_back("Commands:", std::move(commands));

  std::vector<Entry> arguments;
  for (const auto* option : app.get_options()) {
    auto doc = m_option_docs.find(option);
    if (!option->get_positional() || doc == m_option_docs.end()) continue;
    auto spec = positional_spec(*option);
    arguments.push_back({spec, styles.literal(spec), doc->second.help, {}});
  }
  if (!arguments.empty()) sections.emplace_back("Arguments:", std::move(arguments));

  // This looks through the whole grammar, not just the options of this command, so one long text
  // anywhere makes each -h point to --help.
  bool has_long = std::any_of(m_option_docs.begin(), m_option_docs.end(),
                              [](const auto& d) { return !d.second.long_help.empty(); });
  std::vector<Entry> options;
  if (&app != m_help) {
    options.push_back({"-h, --help",
                       styles.literal("-h") + ", " + styles.literal("--help"),
                       long_form  ? "Print help (see a summary with '-h')"
                       : has_long ? "Print help (see more with '--help')"
                                  : "Print help",
                       {}});
    options.push_back({"-V, --version",
                       styles.literal("-V") + ", " + styles.literal("--version"),
                       "Print version",
                       {}});
  }
  auto own = option_entries(app, k_own_group, long_form, styles);
  options.insert(options.end(), own.begin(), own.end());
  sections.emplace_back("Options:", std::move(options));
  // Options a command shares with its subcommands show in their help too.
  for (const auto* outer = &app; outer != nullptr && outer != &m_root;
       outer = outer->get_parent()) {
    sections.emplace_back(std::string(k_config_group) + ":",
                          option_entries(*outer, k_config_group, long_form, styles));
  }
  if (&app != m_help) {
    // Global options are read from the root, whichever command the help is for.
    sections.emplace_back(std::string(k_global_group) + ":",
                          option_entries(m_root, k_global_group, long_form, styles));
  }

  // One column serves options and arguments alike, so they align across sections. Command names
  // count towards it too, although their own rows use command_width.
  std::size_t width = 0;
  for (const auto& [_, entries] : sections) {
    for (const auto& entry : entries) width = std::max(width, entry.spec.size());
  }
  for (const auto& [title, entries] : sections) {
    if (entries.empty()) continue;
    out += "\n" + styles.header(title) + "\n";
    bool is_commands = title == "Commands:";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      if (long_form && !is_commands) {
        out += "  " + entry.styled_spec + "\n";
        out += indent(entry.help) + "\n";
        for (const auto& detail : entry.details) out += "\n" + indent(detail) + "\n";
        // The last entry gets no blank line, since the next title brings its own leading newline.
        if (i + 1 < entries.size()) out += "\n";
      } else {
        // The column is never smaller than the spec, so the unsigned subtraction cannot wrap. With
        // a column of 13, "-h, --help" (10 characters) is followed by 5 spaces and "-V, --version"
        // (13) by 2.
        std::size_t column = is_commands ? command_width(entries) : width;
        out += "  " + entry.styled_spec + std::string(column - entry.spec.size() + 2, ' ') +
               entry.help + "\n";
      }
    }
  }
  return out;
}

}  // namespace corvane_ai::cli
