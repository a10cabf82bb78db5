#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/grammar.hpp"

// Usage errors in the tool's own words: CLI11's messages rephrased, typo
// hints, and the styled report with the usage line.
namespace corvane_ai::cli {

namespace {

using util::terminal::Styles;

// Jaro similarity: 1 for equal texts, 0 for texts with nothing in common.
double jaro(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a == b ? 1.0 : 0.0;
  auto window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto from = i > window ? i - window : 0;
    auto to = std::min(b.size(), i + window + 1);
    for (auto j = from; j < to; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j++]) ++transpositions;
  }
  double m = static_cast<double>(matches);
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

// A hint at the known name closest to a mistyped one, if one is close.
std::string tip(std::string_view kind, const std::string& typed,
                const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  double best_score = 0.7;
  for (const auto& name : known) {
    auto score = jaro(typed, name);
    if (score > best_score) {
      best_score = score;
      best = &name;
    }
  }
  if (best == nullptr) return "";
  return fmt::format("\n\n  tip: a similar {} exists: '{}'", kind, *best);
}

// Marks up a usage error: the quoted words of its first line are what the
// user got wrong, except an option named after "'...' for", and the indented
// lines below list what would have been accepted.
std::string style_message(const std::string& message, const Styles& styles) {
  if (!styles.on) return message;
  auto end = message.find('\n');
  std::string_view first(message.data(), end == std::string::npos ? message.size() : end);
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto open = first.find('\'', at);
    auto close = open == std::string_view::npos ? open : first.find('\'', open + 1);
    if (close == std::string_view::npos) break;
    auto before = first.substr(at, open - at);
    auto quoted = first.substr(open + 1, close - open - 1);
    bool names_option = before == " for " && at > 0;
    out += before;
    out += "'" + (names_option ? styles.literal(quoted) : styles.invalid(quoted)) + "'";
    at = close + 1;
    // What follows a colon is a reason, not something the user typed.
    if (first.substr(at).starts_with(":")) break;
  }
  out += first.substr(at);
  if (end == std::string::npos) return out;
  std::string_view rest = std::string_view(message).substr(end);
  for (std::size_t line_end; !rest.empty(); rest.remove_prefix(line_end)) {
    line_end = rest.find('\n', 1);
    if (line_end == std::string_view::npos) line_end = rest.size();
    auto line = rest.substr(0, line_end);
    auto list = line.find(": ");
    if (line.starts_with("\n  [") && line.ends_with("]") && list != std::string_view::npos) {
      out += line.substr(0, list + 2);
      auto items = line.substr(list + 2, line.size() - list - 3);
      for (std::size_t comma; !items.empty();) {
        comma = items.find(", ");
        out += styles.valid(items.substr(0, comma));
        if (comma == std::string_view::npos) break;
        out += ", ";
        items.remove_prefix(comma + 2);
      }
      out += "]";
    } else if (auto quote = line.find(" '"); line.starts_with("\n  tip: ") && line.ends_with("'")) {
      out += std::string(line.substr(0, quote + 2)) +
             styles.valid(line.substr(quote + 2, line.size() - quote - 3)) + "'";
    } else if (line.starts_with("\n  ")) {
      out += "\n  " + styles.valid(line.substr(3));
    } else {
      out += line;
    }
  }
  return out;
}

}  // namespace

std::string Grammar::unrecognized_subcommand(const CLI::App& parent,
                                             const std::string& name) const {
  std::vector<std::string> names;
  for (const auto* sub : visible_subcommands(parent)) names.push_back(sub->get_name());
  return fmt::format("unrecognized subcommand '{}'{}", name, tip("subcommand", name, names));
}

const CLI::App* Grammar::deepest_selected() const {
  const CLI::App* app = &m_root;
  while (true) {
    auto selected = app->get_subcommands();
    if (selected.empty()) return app;
    app = selected.back();
  }
}

// Rephrases CLI11's messages in the tool's own voice where they are vague.
std::string Grammar::describe(const CLI::ParseError& error) const {
  std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    auto colon = message.find(": ");
    auto extras = colon == std::string::npos ? message : message.substr(colon + 2);
    auto first = extras.substr(0, extras.find(' '));
    if (deepest_selected() == &m_root && !first.starts_with("-")) {
      return unrecognized_subcommand(m_root, first);
    }
    std::vector<std::string> names;
    if (first.starts_with("--")) {
      for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
        for (const auto* option : app->get_options()) {
          for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        }
      }
    }
    return fmt::format("unexpected argument '{}' found{}", first, tip("argument", first, names));
  }
  constexpr std::string_view k_missing = "the following required arguments were not provided:";
  constexpr std::string_view k_required = " is required";
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && message.ends_with(k_required)) {
    auto name = message.substr(0, message.size() - k_required.size());
    return fmt::format("{}\n  {}", k_missing,
                       name.front() == '-' ? option_spec(name) : "<" + name + ">");
  }
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    auto pos = message.find(" requires ");
    if (pos != std::string::npos) {
      return fmt::format("{}\n  {}", k_missing, option_spec(message.substr(pos + 10)));
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    auto pos = message.find(" excludes ");
    if (pos != std::string::npos) {
      return fmt::format("the argument '{}' cannot be used with '{}'", message.substr(0, pos),
                         message.substr(pos + 10));
    }
  }
  constexpr std::string_view k_flag_value = " was given a disallowed flag override";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
      message.ends_with(k_flag_value)) {
    auto flag = "--" + message.substr(0, message.size() - k_flag_value.size());
    auto given = std::find_if(m_args.begin(), m_args.end(),
                              [&](const std::string& arg) { return arg.starts_with(flag + "="); });
    auto value = given == m_args.end() ? std::string() : given->substr(flag.size() + 1);
    return fmt::format("unexpected value '{}' for '{}' found; no more were expected", value, flag);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    auto name = message.substr(0, message.find(':'));
    for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
      const auto* option = app->get_option_no_throw(name);
      if (option == nullptr) continue;
      if (message.find(" missing") != std::string::npos) {
        return fmt::format("a value is required for '{} {}' but none was supplied", name,
                           option->get_option_text());
      }
      if (message.find("At Most") != std::string::npos) {
        return fmt::format("the argument '{} {}' cannot be used multiple times", name,
                           option->get_option_text());
      }
    }
  }
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return message;
}

// "--name <VALUE>" of an option of the selected command or its parents.
std::string Grammar::option_spec(const std::string& name) const {
  for (const auto* app = deepest_selected(); app != nullptr; app = app->get_parent()) {
    const auto* option = app->get_option_no_throw(name);
    if (option == nullptr) continue;
    auto text = option->get_option_text();
    return text.empty() ? name : name + " " + text;
  }
  return name;
}

ParseExit Grammar::usage_error(const CLI::App* app, const std::string& message) const {
  util::terminal::Styles styles{m_colors.err};
  return ParseExit{
      2, "",
      fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n",
                  styles.error_label("error:"), style_message(message, styles),
                  styles.header("Usage:"), usage_line(*app, styles), styles.literal("--help"))};
}

}  // namespace corvane_ai::cli
