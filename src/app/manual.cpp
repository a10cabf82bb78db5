/*
 * Builds the program's manual page as one roff string. The escaping helpers come first, and the
 * entries and paragraphs are built on them. manual_page takes the documented grammar, writes the
 * header and the root's options, then descends through the subcommands with command_section. The
 * environment section merges option variables, configuration keys and fixed notes by variable
 * name. Text from the grammar has to be escaped exactly once, before font marks are put around it;
 * the files section is ready roff and is appended as it stands.
 */
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/program.hpp"
#include "config/env_names.hpp"
#include "config/keys.hpp"
#include "system/environment.hpp"
#include "version/version.hpp"

// The manual page, written in roff from the texts the help shows.
namespace corvane_ai {

namespace {

// Text with its backslashes escaped for roff.
std::string roff_chars(const std::string& text) {
  std::string out;
  // Roff takes a backslash as the start of an escape, while \e prints one: C:\x becomes C:\ex.
  // This has to run before marks such as \fB are added, or their own backslashes would be printed.
  for (char c : text) out += c == '\\' ? std::string("\\e") : std::string(1, c);
  return out;
}

// A line that roff cannot read as a request.
std::string line_start_safe(std::string line) {
  // A dot or an apostrophe at the start of a line makes roff read a request instead of printing
  // the text. The zero-width \& in front lets .pact.toml print as it is. Only the first character
  // of the string is tested.
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
  return line;
}

// Text safe in roff: backslashes escaped, and no line read as a request.
std::string escaped(const std::string& text) { return line_start_safe(roff_chars(text)); }

// A literal such as an option name or a command line: minus signs kept.
std::string literal(const std::string& text) {
  std::string out;
  // Escaping runs first and minus signs second; the other order would turn the backslash of each
  // \- into \e. So --user becomes \-\-user.
  for (char c : escaped(text)) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Prose with `code` in bold.
std::string prose(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto open = text.find('`', start);
    // A backtick without a partner leaves close at npos too, so the loop ends and the rest, that
    // backtick included, is printed as ordinary text.
    auto close = open == std::string::npos ? open : text.find('`', open + 1);
    if (close == std::string::npos) break;
    // The pieces are escaped separately and the font marks added afterwards: pass `-v` twice comes
    // out as pass \fB\-v\fR twice.
    out += roff_chars(text.substr(start, open - start)) + "\\fB" +
           literal(text.substr(open + 1, close - open - 1)) + "\\fR";
    start = close + 1;
  }
  out += roff_chars(text.substr(start));
  // Only the start of the line is guarded here; calling escaped would escape the font marks just
  // written.
  return line_start_safe(out);
}

// One paragraph of a help text, with the marks the help uses: "> " for an
// example command line, "# " for a heading.
std::string paragraph(const std::string& text, const char* request = ".PP") {
  // Searching back from position 0 can match only at the start, so this is a prefix test. The
  // command line is set between .nf and .fi, which keeps roff from filling it together with other
  // text.
  if (text.rfind("> ", 0) == 0) {
    return fmt::format("{}\n.RS 4\n.nf\n{}\n.fi\n.RE\n", request, literal(text.substr(2)));
  }
  if (text.rfind("# ", 0) == 0)
    return fmt::format("{}\n\\fB{}\\fR\n", request, prose(text.substr(2)));
  return fmt::format("{}\n{}\n", request, prose(text));
}

using grammar::CommandRow;
using grammar::OptionRow;
using Path = std::vector<const CommandRow*>;

// Writes one tagged entry. A short name o, long name output and value name FILE give the tag
// \fB\-o\fR, \fB\-\-output\fR \fI<FILE>\fR. The blocks after the first text open with .IP, which
// keeps them indented under the tag, where .PP would go back to the margin.
std::string option_entry(const OptionRow& option) {
  std::vector<std::string> names;
  if (option.short_name != 0)
    names.push_back("\\fB" + literal(fmt::format("-{}", option.short_name)) + "\\fR");
  for (auto name : {option.name, option.alias}) {
    if (!name.empty()) names.push_back("\\fB" + literal("--" + std::string(name)) + "\\fR");
  }
  auto tag = fmt::format("{}", fmt::join(names, ", "));
  if (option.takes_value())
    tag += " \\fI" + escaped("<" + std::string(option.value_name) + ">") + "\\fR";
  std::string out = ".TP\n" + tag + "\n";
  std::vector<std::string> texts(option.long_help.begin(), option.long_help.end());
  // Leaves at least one text in the list, which the call of front below relies on.
  if (texts.empty()) texts.emplace_back(option.help);
  // The first text sits directly under the tag and goes through prose, so the marks for examples
  // and headings take effect only from the second text on.
  out += prose(texts.front()) + "\n";
  for (std::size_t i = 1; i < texts.size(); ++i) out += paragraph(texts[i], ".IP");
  if (option.choices.size() > 0) {
    // The .RS here and the .RE after the loop belong together; without the second, the default and
    // variable below would stay shifted with the choices.
    out += ".IP\nPossible values:\n.RS\n";
    for (const auto& choice : option.choices) {
      out += fmt::format(".IP \\(bu 2\n\\fB{}\\fR: {}\n", literal(std::string(choice.word)),
                         prose(std::string(choice.help)));
    }
    out += ".RE\n";
  }
  if (!option.default_value.empty()) {
    out += ".IP\nDefault: " + literal(std::string(option.default_value)) + "\n";
  }
  if (!option.env.empty())
    out += ".IP\nEnvironment: \\fB" + literal(std::string(option.env)) + "\\fR\n";
  return out;
}

// -h (a summary) and --help (the whole text) are one entry here.
const char* const k_builtin_entries =
    ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint help.\n"
    ".TP\n\\fB\\-V\\fR, \\fB\\-\\-version\\fR\nPrint version.\n";

std::vector<const CommandRow*> listed_subcommands(const grammar::Program& program,
                                                  const CommandRow& command) {
  std::vector<const CommandRow*> listed;
  for (const auto* sub : grammar::documented_subcommands(program, command)) {
    if (!grammar::is_help(*sub)) listed.push_back(sub);
  }
  return listed;
}

// The options of `command` in `group`, then its arguments.
std::string options_of(const CommandRow& command, grammar::Group group) {
  // The help and version entries come with the Own group alone, so command_section, which joins
  // both groups, prints them once. manual_page adds them for the root itself.
  std::string out = group == grammar::Group::Own ? k_builtin_entries : "";
  for (const auto* option : command.options) {
    if (!option->positional() && !option->hidden && option->group == group) {
      out += option_entry(*option);
    }
  }
  return out;
}

// Writes the section of the last command in path, then those of its listed subcommands, depth
// first. path runs from the root to the command and must not be empty; it is a copy, so the
// changes made here do not reach the caller.
std::string command_section(const grammar::Program& program, Path path) {
  // Refers to the grammar's row, not to an element of path, so it stays valid when push_back below
  // moves the path's storage.
  const auto& command = *path.back();
  std::string out = fmt::format(".SS \"{}\"\n", literal(grammar::usage_name(program, path)));
  out +=
      ".PP\n\\fB" + literal(grammar::usage_line(program, path, terminal::Styles{false})) + "\\fR\n";
  for (const auto& text : grammar::long_about(program, command)) out += paragraph(text);
  std::string arguments;
  for (const auto* option : command.options) {
    // Arguments without help text are left out, and if none remain the heading is dropped as well.
    if (!option->positional() || option->help.empty()) continue;
    arguments += fmt::format(".TP\n\\fI{}\\fR\n{}\n", escaped(std::string(option->name)),
                             prose(std::string(option->help)));
  }
  if (!arguments.empty()) out += ".PP\nArguments:\n.RS\n" + arguments + ".RE\n";
  auto options =
      options_of(command, grammar::Group::Own) + options_of(command, grammar::Group::Shared);
  // Needs no test for emptiness, since the Own group brings at least help and version.
  out += ".PP\nOptions:\n.RS\n" + options + ".RE\n";
  for (const auto* sub : listed_subcommands(program, command)) {
    path.push_back(sub);
    out += command_section(program, path);
    path.pop_back();
  }
  return out;
}

// What the variables the program reads for itself (neither a configuration
// key nor an option) mean.
const std::map<std::string_view, std::string_view> k_variable_notes = {
    {"CORVANE_AI_LOG",
     "Log filter directives that replace the default filter, such as "
     "`warn,corvane_ai::client=trace`; `-v` then only chooses the layout. The README describes "
     "the syntax."},
    {"XDG_CONFIG_HOME",
     "When absolute, the folder of the user configuration file, `$XDG_CONFIG_HOME/pact/"
     "config.toml`."},
    {"HOME", "The home folder, below which the user configuration file is found."},
    {"APPDATA",
     "On Windows, the folder of the user configuration file, `%APPDATA%\\pact\\config.toml`."},
    {"USERPROFILE", "On Windows, the home folder, used when `APPDATA` is not set."},
    {"NO_COLOR", "Set and not empty: no colour on any stream."},
    {"CLICOLOR_FORCE",
     "Set and not empty: colour even on a stream that is not a terminal (`NO_COLOR` wins)."},
    {"CLICOLOR", "`0`: no colour."},
    {"TERM", "`dumb`: no colour on a terminal, unless `CLICOLOR` or `CI` is set."},
    {"CI", "Set: colour on a terminal whose `TERM` is `dumb`."},
    {"HTTP_TIMEOUT",
     "The longest, in whole seconds, one attempt of a request may take: connecting, sending and "
     "the whole reply (default 30; a value that is not a whole number is warned about and the "
     "default used)."},
    {"SSL_CLIENT_CERT",
     "A PEM file holding a client certificate and its key, shown to the service."},
    {"SSL_CERT_FILE",
     "With `--native-tls`, the file of trusted certificates read in place of the system's own "
     "file; the system's folder is still read unless `SSL_CERT_DIR` is set. On Windows, the PEM "
     "certificates trusted in place of the Windows certificate store, with those of "
     "`SSL_CERT_DIR`."},
    {"SSL_CERT_DIR",
     "With `--native-tls`, the folder of trusted certificates read in place of the system's own "
     "folder. On Windows, every PEM file in it is read, and its certificates are trusted in "
     "place of the Windows certificate store, with those of `SSL_CERT_FILE`."},
    {"HTTPS_PROXY", "The proxy for https URLs."},
    {"HTTP_PROXY", "The proxy for http URLs."},
    {"ALL_PROXY", "The proxy for URLs the two above leave out."},
    {"NO_PROXY", "Hosts reached without a proxy, separated by commas."},
};

// What each option variable sets, in the order of the grammar: "the global
// option `--verbose`", "`--format` of `status`, `review` and `config`".
std::vector<std::pair<std::string, std::string>> option_variables(const grammar::Program& program) {
  // A vector keeps the variables in the order they are first met; the map beside it only holds
  // each option's wording.
  std::vector<std::pair<std::string, std::vector<std::string>>> found;  // variable, its uses
  std::map<std::string, std::string> options;
  std::vector<Path> paths{{program.root}};
  // A breadth-first walk over a list that grows as it runs: the root, then its commands, then
  // theirs. It counts by index because push_back may move the elements and invalidate iterators.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (const auto* sub : paths[i].back()->subcommands) {
      if (grammar::is_help(*sub)) continue;
      // A copy, since a reference into paths could dangle once push_back reallocates.
      auto path = paths[i];
      path.push_back(sub);
      paths.push_back(std::move(path));
    }
  }
  for (const auto& path : paths) {
    for (const auto* option : path.back()->options) {
      auto variable = grammar::variable_of(program, *option);
      if (variable.empty()) continue;
      auto entry = std::find_if(found.begin(), found.end(),
                                [&](const auto& item) { return item.first == variable; });
      if (entry == found.end()) entry = found.insert(found.end(), {variable, {}});
      options[variable] = "`--" + std::string(option->name) + "`";
      // The wording was set afresh just above, so an option met under several commands gets this
      // note once.
      if (option->kind == grammar::Kind::Count) options[variable] += " (a count too: `2` is `-vv`)";
      // A root option records no command, and an empty list of commands is what marks the variable
      // as global further down.
      if (path.size() > 1) {
        // "generate", "config get": a command as its section names it.
        auto name = grammar::usage_name(program, path);
        // Drops the first word, so corvane-ai config get becomes config get. Without a space, find
        // gives npos, npos + 1 wraps to 0 and the whole name is kept.
        entry->second.push_back("`" + name.substr(name.find(' ') + 1) + "`");
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> described;
  for (const auto& [variable, commands] : found) {
    const auto& option = options[variable];
    if (commands.empty()) {
      described.emplace_back(variable, "Sets the global option " + option + ".");
      continue;
    }
    std::string list = commands.front();
    // Three commands a, b and c take a comma before b and the word and before c; a single command
    // skips the loop.
    for (std::size_t i = 1; i < commands.size(); ++i) {
      list += (i + 1 == commands.size() ? " and " : ", ") + commands[i];
    }
    described.emplace_back(variable, fmt::format("Sets {} of {}.", option, list));
  }
  return described;
}

std::string environment_section(const grammar::Program& program) {
  std::string out =
      ".SH ENVIRONMENT\n"
      ".PP\n"
      "Every option can be set by a variable: \\fBCORVANE_AI_\\fR and its long name in upper "
      "snake case, such as \\fBCORVANE_AI_FORMAT=json\\fR, except where the list below says "
      "otherwise. A flag's variable takes \\fB1\\fR, \\fBtrue\\fR, \\fByes\\fR or \\fBon\\fR "
      "(\\fB0\\fR, \\fBfalse\\fR, \\fBno\\fR or \\fBoff\\fR leave it unset); an empty value "
      "leaves an option that takes a value unset. An option given on the command line wins over "
      "its variable, and so does an option that excludes it. A bad value is refused as a bad "
      "command line is, naming the variable.\n"
      ".PP\n"
      "Variables that set a configuration key win over every configuration file.\n";
  auto options = option_variables(program);
  // Joins what the options, the key table and the notes say of one variable, in that order. tag is
  // finished roff and goes in unchanged, while variable is the bare name for the lookups.
  auto entry = [&](const std::string& tag, const std::string& variable) {
    std::vector<std::string> texts;
    auto option = std::find_if(options.begin(), options.end(),
                               [&](const auto& item) { return item.first == variable; });
    if (option != options.end()) texts.push_back(option->second);
    for (const auto& key : config::k_key_table) {
      // The null test has to come first, as a key without a variable has no string to compare. The
      // loop does not stop at a match, so a variable shared by several keys gets a sentence for
      // each.
      if (key.env.name == nullptr || key.env.name != variable) continue;
      texts.push_back(fmt::format("Sets the configuration key `{}`{}.", key.name,
                                  key.env.any_value_is_true ? " to true, whatever its value" : ""));
    }
    if (auto note = k_variable_notes.find(variable); note != k_variable_notes.end()) {
      texts.emplace_back(note->second);
    }
    std::string text;
    for (const auto& part : texts) text += (text.empty() ? "" : " ") + part;
    return fmt::format(".TP\n{}\n{}\n", tag, prose(text));
  };
  std::vector<std::string> listed;
  for (std::string_view name : config::env_names::k_all) {
    const auto* proxy =
        std::find_if(system::env_names::k_proxies.begin(), system::env_names::k_proxies.end(),
                     [&](const auto& pair) { return name == pair.second; });
    if (proxy != system::env_names::k_proxies.end()) continue;  // with its upper-case name
    std::string tag = "\\fB" + literal(std::string(name)) + "\\fR";
    // The tag of an upper-case proxy name shows both spellings, which is why the lower-case one
    // was passed over above.
    for (auto [upper, lower] : system::env_names::k_proxies) {
      if (name == upper) tag += ", \\fB" + literal(lower) + "\\fR";
    }
    out += entry(tag, std::string(name));
    listed.emplace_back(name);
  }
  // Adds the option variables that k_all does not hold. The others already have their option's
  // sentence in the entry written above.
  for (const auto& [variable, _] : options) {
    if (std::find(listed.begin(), listed.end(), variable) != listed.end()) continue;
    out += entry("\\fB" + literal(variable) + "\\fR", variable);
  }
  return out;
}

// Appended without escaping, so text added here must carry its own marks: \- for a minus sign, \e
// for a backslash as in the Windows path, and no dot or apostrophe at the start of a line unless a
// request is meant.
const char* const k_files_section =
    ".SH FILES\n"
    ".TP\n"
    "\\fI~/.config/pact/config.toml\\fR\n"
    "The user configuration file, shared with other Pact tools "
    "(\\fI$XDG_CONFIG_HOME/pact/config.toml\\fR when that variable is set; "
    "\\fI%APPDATA%\\epact\\econfig.toml\\fR on Windows). "
    "\\fBcorvane\\-ai config \\-\\-user set\\fR writes it.\n"
    ".TP\n"
    "\\fIpact.toml\\fR, \\fI.pact.toml\\fR\n"
    "The local configuration file: the first found in the current folder or one of its parents. "
    "It wins over the user file. \\fBcorvane\\-ai config set\\fR without \\fB\\-\\-user\\fR "
    "writes it when no existing explicit file is named, and creates \\fI.pact.toml\\fR in the "
    "current folder when none is found. A broker URL it sets receives the credentials of your "
    "environment, user or "
    "explicit configuration only when one of those names the same origin, or once the file is "
    "trusted.\n"
    ".TP\n"
    "\\fIcorvane\\-ai\\-trust.toml\\fR\n"
    "Beside the user configuration file: the local configuration files trusted with your "
    "credentials, by path and fingerprint of their content "
    "(\\fBcorvane\\-ai config trust\\fR and \\fBuntrust\\fR). A trusted file that changes must "
    "be trusted again.\n"
    ".TP\n"
    "\\fICONFIG_FILE\\fR\n"
    "The explicit configuration file named by \\fB\\-\\-config\\-file\\fR or "
    "\\fBPACT_CONFIG_FILE\\fR (empty counts as unset), read instead of the local and user "
    "files; \\fBconfig set\\fR writes it when it exists. \\fBgenerate\\fR, \\fBreview\\fR and "
    "\\fBstatus\\fR stop when it does not "
    "exist or cannot be read; \\fBconfig\\fR warns. A local or user file that cannot be read "
    "is skipped with a warning, and none of its settings are used.\n";

// Each example: what it does, then the command lines.
const std::vector<std::pair<const char*, std::vector<const char*>>> k_examples = {
    {"Point the tool at your tenant once, give it your token and check your access and credits:",
     {"corvane-ai config --user set broker.base-url https://yourorg.example.com",
      "export PACT_BROKER_TOKEN=...", "corvane-ai status"}},
    {"Generate a TypeScript test from an example request and response:",
     {"corvane-ai generate --request req.http --response res.http \\",
      "    -l typescript -o pets.pact.test.ts"}},
    {"Generate a Java test for some endpoints of an OpenAPI document, to standard output:",
     {"corvane-ai generate --openapi api.yaml --endpoint '/pets/*' -l java -o -"}},
    {"See what a generation would send, without sending it:",
     {"corvane-ai generate --dry-run -c src/client.ts -o -"}},
    {"Review a test, printing the recommendations as JSON, then apply them:",
     {"corvane-ai review --test pets.pact.test.ts --format json",
      "corvane-ai review --test pets.pact.test.ts --apply"}},
    {"Show where each configuration value comes from:", {"corvane-ai config list --show-source"}},
    {"Set an option for every run of a shell session:",
     {"export CORVANE_AI_NO_PROGRESS=1", "corvane-ai review --test pets.pact.test.ts"}},
};

std::string examples_section() {
  std::string out = ".SH EXAMPLES\n";
  for (const auto& [what, lines] : k_examples) {
    out += ".PP\n" + prose(what) + "\n.RS 4\n.nf\n";
    // Between .nf and .fi the line breaks and leading spaces are kept. literal turns the backslash
    // that continues a shell line into \e; left raw, it would make roff join that line with the
    // next.
    for (const auto* line : lines) out += literal(line) + "\n";
    out += ".fi\n.RE\n";
  }
  return out;
}

}  // namespace

std::string manual_page() {
  auto grammar = documented_program();
  const auto& root = *grammar.root;
  auto version = version::current_version();
  // Stays empty when there is no commit date, and the .TH line then carries an empty date field.
  std::string date;
  if (version.commit_info && version.commit_info->commit_date) {
    date = *version.commit_info->commit_date;
  }
  // The summary goes through escaped, not prose, so backticks in it would be printed. Tools that
  // index manual pages read the NAME line as name, \- and summary, so its form matters.
  std::string out = fmt::format(
      ".TH CORVANE\\-AI 1 \"{}\" \"corvane-ai {}.{}.{}\" \"User Commands\"\n"
      // Neither hyphenated nor justified: names and options stay whole.
      ".nh\n.ad l\n"
      ".SH NAME\n{} \\- {}\n"
      ".SH SYNOPSIS\n.B {}\n[\\fIOPTIONS\\fR] \\fI<COMMAND>\\fR\n"
      ".SH DESCRIPTION\n",
      date, version.major, version.minor, version.patch, literal("corvane-ai"),
      escaped(std::string(root.about)), literal("corvane-ai"));
  auto paragraphs = grammar::long_about(grammar, root);
  // Starts at the second paragraph, unlike command_section, which prints them all; with one or
  // none, nothing is added.
  for (std::size_t i = 1; i < paragraphs.size(); ++i) out += paragraph(paragraphs[i]);
  out += ".SH OPTIONS\n" + std::string(k_builtin_entries);
  for (const auto* option : root.options) {
    // Unlike options_of, this checks neither group nor position: each root row that is not hidden
    // gets an entry.
    if (!option->hidden) out += option_entry(*option);
  }
  out += ".SH COMMANDS\n";
  for (const auto* sub : listed_subcommands(grammar, root)) {
    out += command_section(grammar, {&root, sub});
  }
  out +=
      ".SH \"EXIT STATUS\"\n"
      ".TP\n0\nSuccess.\n"
      ".TP\n1\nA command failed; the error and its causes are printed on standard error.\n"
      ".TP\n2\nThe command line was not understood.\n"
      ".TP\n3\n\\fBreview \\-\\-fail\\-on\\-findings\\fR found recommendations that were "
      "not applied; they were printed as usual.\n";
  out += environment_section(grammar) + k_files_section + examples_section();
  out +=
      ".SH \"SEE ALSO\"\n"
      "\\fBcorvane\\-ai help\\fR \\fICOMMAND\\fR shows the same texts on the terminal.\n"
      ".PP\n"
      "The README, installed as \\fIshare/doc/corvane\\-ai/README.md\\fR below the installation "
      "prefix: \\fI/usr/local/share/doc/corvane\\-ai/README.md\\fR after \\fBcmake "
      "\\-\\-install\\fR, "
      "\\fI/usr/share/doc/corvane\\-ai/README.md\\fR from the Debian package.\n";
  return out;
}

}  // namespace corvane_ai
