/*
 * Produces the whole manual page as one roff string, from the same grammar texts as the terminal
 * help. manual_page writes the fixed frame and walks the commands, command_section writes one
 * command and calls itself for nested ones, and option_entry, paragraph and prose turn single
 * texts into roff. A text should pass through escaped or literal once, as a second pass would
 * escape the backslashes added by the first. Requests such as .TP count only at the start of a
 * line, so the functions that write blocks end them with a newline.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/grammar.hpp"
#include "version/version.hpp"

// The manual page, written in roff from the texts the help shows.
namespace corvane_ai::cli {

namespace {

// Text safe in roff: backslashes escaped, and no line read as a request.
std::string escaped(const std::string& text) {
  std::string out;
  // In roff \e prints a backslash, and \& has no width but keeps a leading dot or quote from
  // starting a request: .env becomes \&.env.
  for (char c : text) out += c == '\\' ? std::string("\\e") : std::string(1, c);
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// A literal such as an option name or a command line: minus signs kept.
std::string literal(const std::string& text) {
  std::string out;
  // Escaping has to come first; done afterwards it would turn the backslash of each \- into \e.
  // The name --dry-run comes out as \-\-dry\-run.
  for (char c : escaped(text)) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Prose with `code` in bold.
std::string prose(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto open = text.find('`', start);
    auto close = open == std::string::npos ? open : text.find('`', open + 1);
    // A backquote without a partner ends the loop, and the rest of the text, that backquote
    // included, is written as plain prose.
    if (close == std::string::npos) break;
    out += escaped(text.substr(start, open - start)) + "\\fB" +
           literal(text.substr(open + 1, close - open - 1)) + "\\fR";
    start = close + 1;
  }
  out += escaped(text.substr(start));
  return out;
}

// One paragraph of a help text, with the marks the help uses: "> " for an
// example command line, "# " for a heading.
std::string paragraph(const std::string& text, const char* request = ".PP") {
  // The request opens the paragraph: .PP for running text, .IP where the text must stay indented
  // under an option. The example goes between .nf and .fi so that roff does not refill its lines.
  if (text.rfind("> ", 0) == 0) {
    return fmt::format("{}\n.RS 4\n.nf\n{}\n.fi\n.RE\n", request, literal(text.substr(2)));
  }
  if (text.rfind("# ", 0) == 0)
    return fmt::format("{}\n\\fB{}\\fR\n", request, prose(text.substr(2)));
  return fmt::format("{}\n{}\n", request, prose(text));
}

// Writes one .TP item: the line after the request is the tag and what follows is its body. All
// names of the option are listed, while the terminal help shows the first of each kind.
std::string option_entry(const Grammar& grammar, const CLI::Option& option) {
  std::vector<std::string> names;
  for (const auto& name : option.get_snames())
    names.push_back("\\fB" + literal("-" + name) + "\\fR");
  for (const auto& name : option.get_lnames())
    names.push_back("\\fB" + literal("--" + name) + "\\fR");
  auto tag = fmt::format("{}", fmt::join(names, ", "));
  if (option.get_expected_max() > 0 && option.get_type_size() != 0) {
    tag += " \\fI" + escaped(option.get_option_text()) + "\\fR";
  }
  const auto* doc = grammar.find_option_doc(&option);
  // The grammar has no text for these options, so the wording is supplied here.
  if (doc == nullptr) {
    // -h (a summary) and --help (the whole text) are one entry here.
    if (option.check_lname("help")) return "";
    if (option.check_sname("h")) tag += ", \\fB\\-\\-help\\fR";
    return fmt::format(".TP\n{}\n{}\n", tag,
                       option.check_lname("version") ? "Print version." : "Print help.");
  }
  std::string out = ".TP\n" + tag + "\n";
  // With no long text the short help becomes the only paragraph, so front() below has an element
  // in either case.
  auto texts = doc->long_help.empty() ? std::vector<std::string>{doc->help} : doc->long_help;
  out += prose(texts.front()) + "\n";
  for (std::size_t i = 1; i < texts.size(); ++i) out += paragraph(texts[i], ".IP");
  if (!doc->possible_values.empty()) {
    // .RS and .RE nest the list inside the body of the option.
    out += ".IP\nPossible values:\n.RS\n";
    for (const auto& [value, help] : doc->possible_values) {
      out += fmt::format(".IP \\(bu 2\n\\fB{}\\fR: {}\n", literal(value), prose(help));
    }
    out += ".RE\n";
  }
  if (!doc->default_value.empty()) out += ".IP\nDefault: " + literal(doc->default_value) + "\n";
  // Only the name of the variable is written, not its current value as in the terminal help.
  if (!doc->env.empty()) out += ".IP\nEnvironment: \\fB" + literal(doc->env) + "\\fR\n";
  return out;
}

std::vector<const CLI::App*> listed_subcommands(const Grammar& grammar, const CLI::App& app) {
  std::vector<const CLI::App*> listed;
  for (const auto* sub : grammar.documented_subcommands(app)) {
    // The help command gets no section of its own; the end of the page refers to it instead.
    if (sub != &grammar.help_command()) listed.push_back(sub);
  }
  return listed;
}

// The options of `app` in `group`, then its arguments.
std::string options_of(const Grammar& grammar, const CLI::App& app, const std::string& group) {
  std::string out;
  for (const auto* option : app.get_options()) {
    const auto* doc = grammar.find_option_doc(option);
    if (option->get_positional() || (doc != nullptr && doc->hidden)) continue;
    // An option without a doc counts as one of the command's own, so it does not appear again when
    // the config group is asked for. Positionals are skipped above and written by command_section.
    bool in_group = doc == nullptr ? group == k_own_group : option->get_group() == group;
    if (in_group) out += option_entry(grammar, *option);
  }
  return out;
}

// Writes a command and then, depth first, its subcommands, all at the same .SS level. Options of
// the global group are not repeated here, because the OPTIONS section covers those of the root.
std::string command_section(const Grammar& grammar, const CLI::App& app) {
  const auto& doc = grammar.command_doc(app);
  std::string out = fmt::format(".SS \"{}\"\n", literal(doc.usage_name));
  out += ".PP\n\\fB" + literal(grammar.usage_text(app)) + "\\fR\n";
  for (const auto& text : doc.long_about) out += paragraph(text);
  std::string arguments;
  for (const auto* option : app.get_options()) {
    const auto* option_doc = grammar.find_option_doc(option);
    if (!option->get_positional() || option_doc == nullptr) continue;
    arguments +=
        fmt::format(".TP\n\\fI{}\\fR\n{}\n", escaped(option->get_name()), prose(option_doc->help));
  }
  // The heading and the .RS pair are written only around a list that has entries.
  if (!arguments.empty()) out += ".PP\nArguments:\n.RS\n" + arguments + ".RE\n";
  auto options = options_of(grammar, app, k_own_group) + options_of(grammar, app, k_config_group);
  if (!options.empty()) out += ".PP\nOptions:\n.RS\n" + options + ".RE\n";
  for (const auto* sub : listed_subcommands(grammar, app)) out += command_section(grammar, *sub);
  return out;
}

}  // namespace

std::string manual_page() {
  Grammar grammar(k_program, util::Environment::of({}));
  const auto& root = grammar.root();
  const auto& doc = grammar.command_doc(root);
  auto version = version::current_version();
  // Stays empty when there is no commit date, which leaves an empty date field in .TH.
  std::string date;
  if (version.commit_info && version.commit_info->commit_date) {
    date = *version.commit_info->commit_date;
  }
  std::string out = fmt::format(
      ".TH CORVANE\\-AI 1 \"{}\" \"{} {}.{}.{}\" \"User Commands\"\n"
      // Neither hyphenated nor justified: names and options stay whole.
      ".nh\n.ad l\n"
      ".SH NAME\n{} \\- {}\n"
      ".SH SYNOPSIS\n.B {}\n[\\fIOPTIONS\\fR] \\fI<COMMAND>\\fR\n"
      ".SH DESCRIPTION\n",
      date, k_program, version.major, version.minor, version.patch, literal(k_program),
      escaped(doc.about), literal(k_program));
  // Starts at the second paragraph, since the NAME section already carries the short text. With
  // one paragraph or none the loop does not run.
  for (std::size_t i = 1; i < doc.long_about.size(); ++i) out += paragraph(doc.long_about[i]);
  out += ".SH OPTIONS\n";
  for (const auto* option : root.get_options()) {
    const auto* option_doc = grammar.find_option_doc(option);
    // Root options are written whatever their group; only hidden ones are left out.
    if (option_doc == nullptr || !option_doc->hidden) out += option_entry(grammar, *option);
  }
  out += ".SH COMMANDS\n";
  for (const auto* sub : listed_subcommands(grammar, root)) out += command_section(grammar, *sub);
  // Status 2 is the code that usage_error gives a refused command line.
  out +=
      ".SH \"EXIT STATUS\"\n"
      ".TP\n0\nSuccess.\n"
      ".TP\n1\nA command failed; the error and its causes are printed on standard error.\n"
      ".TP\n2\nThe command line was not understood.\n"
      ".SH \"SEE ALSO\"\n"
      "\\fBcorvane\\-ai help\\fR \\fICOMMAND\\fR shows the same texts on the terminal.\n";
  return out;
}

}  // namespace corvane_ai::cli
