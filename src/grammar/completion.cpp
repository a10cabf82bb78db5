/*
 * Turns the command grammar into a completion script for one of four shells. completion_script has
 * add_models flatten the command tree into a list of CommandModel, parents before children, and
 * hands that list to the renderer of the chosen shell. The generated scripts share one plan: walk
 * the words before the cursor to find the command path, skipping option values; complete a value
 * if the previous word is an option that takes one; otherwise offer that command's options, files
 * or words. Lookups use keys of the form "path|word", so the same word can mean different things
 * under different commands.
 */
#include "grammar/completion.hpp"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "grammar/parse.hpp"

// Shell completion scripts made from the grammar itself, so that they list
// exactly the commands, options and values the matcher accepts.
namespace corvane_ai::grammar {

namespace {

// One option as the renderers see it. The names keep their dashes, and fish tells short from long
// by their length. The values are offered only where takes_value holds, and file takes precedence
// over them in every renderer.
struct OptionModel {
  std::vector<std::string> names;  // "-o", "--output"
  std::string help;
  bool takes_value = false;
  bool file = false;
  std::vector<std::pair<std::string, std::string>> values;
};

// What completion needs of one command: "corvane-ai config get", the
// subcommands it lists, the options it accepts (its own and those of the
// commands above it) and what its positional argument takes.
struct CommandModel {
  // The path is the key the scripts match on. They start from the literal corvane-ai, so the
  // root's path has to be exactly that text for any pattern to match.
  std::string path;
  std::vector<std::pair<std::string, std::string>> subcommands;
  std::vector<OptionModel> options;
  std::vector<std::pair<std::string, std::string>> positional_values;
  bool positional_file = false;
};

using Values = std::vector<std::pair<std::string, std::string>>;

Values choices_of(const OptionRow& option) {
  Values values;
  for (const auto& choice : option.choices) values.emplace_back(choice.word, choice.help);
  return values;
}

// The suggest function runs while the script is being generated, so its words are fixed in the
// output until the script is made again. A null pointer means the option has no suggestions.
Values suggestions_of(const OptionRow& option) {
  Values values;
  if (option.suggest != nullptr) {
    for (auto& value : option.suggest()) values.emplace_back(std::move(value), "");
  }
  return values;
}

OptionModel option_model(const OptionRow& option) {
  OptionModel model;
  // A short name of 0 and an empty long name or alias mean that the option lacks that form. An
  // alias becomes one more name of the same option, so it completes with the same values and help.
  if (option.short_name != 0) model.names.push_back(std::string("-") + option.short_name);
  if (!option.name.empty()) model.names.push_back("--" + std::string(option.name));
  if (!option.alias.empty()) model.names.push_back("--" + std::string(option.alias));
  model.takes_value = option.takes_value();
  model.help = option.help;
  model.file = option.file;
  model.values = choices_of(option);
  auto suggested = suggestions_of(option);
  // Choices come first and carry their help; suggestions follow with an empty description.
  model.values.insert(model.values.end(), suggested.begin(), suggested.end());
  return model;
}

// Adds the model of one command and then, depth first, those of its subcommands. The inherited
// list holds the options of the commands above and comes by value; each level passes down a longer
// copy, so the options of one branch never reach its siblings.
void add_models(const Program& program, const CommandRow& command, const std::string& path,
                std::vector<OptionModel> inherited, std::vector<CommandModel>& models) {
  CommandModel model{.path = path};
  // For the root this also includes subcommands that are not listed in the help; below the root
  // only listed ones are completed.
  auto subcommands = documented_subcommands(program, command);
  for (const auto* sub : subcommands) model.subcommands.emplace_back(sub->name, sub->about);
  std::vector<OptionModel> passed_on = inherited;
  // These entries go into this model and not into passed_on. Each command adds its own set, so
  // inheriting them as well would list them twice.
  if (!is_help(command)) {
    // -h and --help are two entries, as each has a help text of its own.
    model.options.push_back({{"-h"}, "Print help"});
    model.options.push_back({{"--help"}, "Print help"});
    model.options.push_back(option_model(k_version));
  }
  // A command's words are offered for whichever of its positionals the
  // cursor is at: the choices of the last, and every suggestion.
  Values suggested;
  for (const auto* option : command.options) {
    // A hidden option is left out of this model and of what the subcommands inherit, so the script
    // does not know it at all.
    if (option->hidden) continue;
    if (option->positional()) {
      model.positional_values = choices_of(*option);
      model.positional_file = option->file;
      auto values = suggestions_of(*option);
      if (suggested.empty()) suggested = values;
      continue;
    }
    model.options.push_back(option_model(*option));
    // A command's options are accepted after its subcommands too.
    passed_on.push_back(option_model(*option));
  }
  model.options.insert(model.options.end(), inherited.begin(), inherited.end());
  model.positional_values.insert(model.positional_values.end(), suggested.begin(), suggested.end());
  // The help command takes command names as its argument, so it is offered the root's subcommands.
  // It leaves itself out by comparing addresses, which works because both pointers lead to the
  // same grammar row.
  if (is_help(command)) {
    for (const auto* sub : documented_subcommands(program, *program.root)) {
      if (sub != &command) model.positional_values.emplace_back(sub->name, "");
    }
  }
  // Parents are stored before their children, so the case arms of the script follow the order of
  // the grammar.
  models.push_back(model);
  for (const auto* sub : subcommands) {
    add_models(program, *sub, path + " " + std::string(sub->name), passed_on, models);
  }
}

// Text in single quotes for bash and zsh.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single-quoted shell string cannot contain a quote, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Text in single quotes for fish, which escapes within them.
std::string fish_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::vector<std::string> words_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> words;
  for (const auto& [word, _] : pairs) words.push_back(word);
  return words;
}

// The case patterns "<command path>|<word>" for each name of the options of
// `model` that `want` selects, joined as a case alternative.
template <typename Want>
std::string option_patterns(const CommandModel& model, Want want, const char* separator) {
  // For path "corvane-ai config" and names -o and --output, the separator "|" gives 'corvane-ai
  // config|-o'|'corvane-ai config|--output'. The bar inside the quotes is literal text and the one
  // between them separates alternatives. The result is empty when nothing is selected, and callers
  // that may meet this test for it, as a case arm without a pattern is a syntax error.
  std::vector<std::string> patterns;
  for (const auto& option : model.options) {
    if (!want(option)) continue;
    for (const auto& name : option.names) patterns.push_back(quoted(model.path + "|" + name));
  }
  return fmt::format("{}", fmt::join(patterns, separator));
}

// The loop that finds the command path from the words before the cursor,
// skipping the values of options; shared by bash and zsh, which differ only
// in where the words start.
std::string path_loop(const std::vector<CommandModel>& models, const std::string& first,
                      const std::string& count, const std::string& word) {
  // The loop stops before the word at the cursor, which is still being typed. A word that matches
  // no arm, such as a positional argument, leaves cmd as it is.
  std::string out = fmt::format(
      "    for ((i = {}; i < {}; i++)); do\n        word=\"{}\"\n        case \"$cmd|$word\" in\n",
      first, count, word);
  for (const auto& model : models) {
    for (const auto& [name, _] : model.subcommands) {
      out += fmt::format("            {}) cmd={} ;;\n", quoted(model.path + "|" + name),
                         quoted(model.path + " " + name));
    }
    // The extra i++ steps over the option's value. In "corvane-ai --output config get", with
    // --output taking a value, config is that value and must not be read as a subcommand.
    auto values = option_patterns(
        model, [](const auto& o) { return o.takes_value; }, "|");
    if (!values.empty()) out += fmt::format("            {}) ((i++)) ;;\n", values);
  }
  return out + "        esac\n    done\n";
}

std::string bash_script(const std::vector<CommandModel>& models) {
  // With the words --output, = and fi, the word before the cursor is "=", so prev is taken from
  // two places back and becomes --output. When the cursor is on the "=" itself, prev is already
  // the option and only cur has to be emptied. The mapfile and compopt builtins need bash 4.
  std::string out =
      "# bash completion for corvane-ai, generated by `corvane-ai completion bash`.\n"
      "_corvane_ai() {\n"
      "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmd='corvane-ai' i word\n"
      "    local options='' words='' files=0\n"
      "    ((COMP_CWORD > 0)) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    # bash splits --name=value at the '='.\n"
      "    if [[ \"$cur\" == \"=\" ]]; then\n"
      "        cur=\"\"\n"
      "    elif [[ \"$prev\" == \"=\" ]] && ((COMP_CWORD > 1)); then\n"
      "        prev=\"${COMP_WORDS[COMP_CWORD-2]}\"\n"
      "    fi\n";
  // COMP_WORDS[0] is the program, so the walk begins at 1.
  out += path_loop(models, "1", "COMP_CWORD", "${COMP_WORDS[i]}");
  out += "    case \"$cmd|$prev\" in\n";
  for (const auto& model : models) {
    for (const auto& option : model.options) {
      if (!option.takes_value) continue;
      // Comparing addresses selects just this option, so each one gets a single arm holding all
      // its names. This relies on the loops referring to the elements of model.options and not to
      // copies.
      out += "        " + option_patterns(
                              model, [&](const auto& o) { return &o == &option; }, "|");
      if (option.file) {
        out +=
            ")\n            compopt -o filenames 2>/dev/null\n"
            "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
            "            return 0 ;;\n";
      } else {
        // compgen -W splits its list at whitespace, so each value has to be a single word. An
        // option without known values gets an empty list and still returns here, which keeps the
        // command's own words from being offered as its value.
        out += fmt::format(
            ")\n            mapfile -t COMPREPLY < <(compgen -W {} -- \"$cur\")\n"
            "            return 0 ;;\n",
            quoted(fmt::format("{}", fmt::join(words_of(option.values), " "))));
      }
    }
  }
  out += "    esac\n    case \"$cmd\" in\n";
  for (const auto& model : models) {
    std::vector<std::string> names;
    for (const auto& option : model.options) {
      names.insert(names.end(), option.names.begin(), option.names.end());
    }
    // Subcommands and positional values share one list, as bash shows no descriptions that would
    // tell them apart.
    auto words = words_of(model.subcommands);
    for (const auto& value : words_of(model.positional_values)) words.push_back(value);
    out += fmt::format("        {})\n            options={}\n            words={}\n",
                       quoted(model.path), quoted(fmt::format("{}", fmt::join(names, " "))),
                       quoted(fmt::format("{}", fmt::join(words, " "))));
    if (model.positional_file) out += "            files=1\n";
    out += "            ;;\n";
  }
  // Options are tested first, so a command that takes files still completes its flags after a
  // dash. With files set, the words are not offered. The quoted "$options" and "$words" reach
  // compgen as one argument each, and compgen splits them.
  out +=
      "    esac\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
      "    elif ((files)); then\n"
      "        compopt -o filenames 2>/dev/null\n"
      "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "    else\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      "    fi\n"
      "    return 0\n"
      "}\n"
      "complete -F _corvane_ai corvane-ai\n";
  return out;
}

// name:description items for zsh's _describe.
std::string described(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<std::string> quoted_items;
  for (const auto& [name, description] : items) {
    // _describe separates name and description at the first colon, as in 'get:Print a value'. An
    // item without a description is written as the bare name.
    quoted_items.push_back(quoted(description.empty() ? name : name + ":" + description));
  }
  return fmt::format("({})", fmt::join(quoted_items, " "));
}

std::string zsh_script(const std::vector<CommandModel>& models) {
  // The #compdef line has to stay the first of the output, because compinit looks there to learn
  // which command the file completes.
  std::string out =
      "#compdef corvane-ai\n"
      "# zsh completion for corvane-ai, generated by `corvane-ai completion zsh`.\n"
      "_corvane_ai() {\n"
      "    local cmd='corvane-ai' cur=\"${words[CURRENT]}\" prev=\"${words[CURRENT-1]}\" i word\n"
      "    local -a options subcommands values\n"
      "    local files=0\n";
  // The words array of zsh counts from 1 and its first element is the program, so the walk begins
  // at 2 where bash begins at 1.
  out += path_loop(models, "2", "CURRENT", "${words[i]}");
  out += "    case \"$cmd|$prev\" in\n";
  for (const auto& model : models) {
    for (const auto& option : model.options) {
      if (!option.takes_value) continue;
      out += "        " + option_patterns(
                              model, [&](const auto& o) { return &o == &option; }, "|");
      if (option.file) {
        out += ") _files; return ;;\n";
      } else if (option.values.empty()) {
        // With no known values there is nothing to insert, so the option's help is shown as a
        // message instead.
        out += fmt::format(") _message {}; return ;;\n", quoted(option.help));
      } else {
        out += fmt::format(") values={}; _describe -t values value values; return ;;\n",
                           described(option.values));
      }
    }
  }
  out += "    esac\n    case \"$cmd\" in\n";
  for (const auto& model : models) {
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& option : model.options) {
      for (const auto& name : option.names) options.emplace_back(name, option.help);
    }
    out += fmt::format("        {})\n            options={}\n            subcommands={}\n",
                       quoted(model.path), described(options), described(model.subcommands));
    // The values array is declared empty at the top of the function, so it needs setting only
    // where there is something to offer.
    if (!model.positional_values.empty()) {
      out += fmt::format("            values={}\n", described(model.positional_values));
    }
    if (model.positional_file) out += "            files=1\n";
    out += "            ;;\n";
  }
  // The branches exclude each other: files come before subcommands, and subcommands before
  // positional values. A command that has both subcommands and values therefore offers only its
  // subcommands, whereas the bash script offers both.
  out +=
      "    esac\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        _describe -t options option options\n"
      "    elif ((files)); then\n"
      "        _files\n"
      "    elif ((${#subcommands})); then\n"
      "        _describe -t commands command subcommands\n"
      "    elif ((${#values})); then\n"
      "        _describe -t values value values\n"
      "    fi\n"
      "}\n"
      // Autoloaded by compinit, the file is the body of _corvane-ai, which
      // must complete at once; sourced, it registers itself.
      "if [[ \"${funcstack[1]}\" == _corvane-ai ]]; then\n"
      "    _corvane_ai \"$@\"\n"
      "else\n"
      "    compdef _corvane_ai corvane-ai\n"
      "fi\n";
  return out;
}

std::string fish_script(const std::vector<CommandModel>& models) {
  // commandline -opc gives the finished words before the cursor, and the slice from 2 drops the
  // program. A fish for loop has no index to advance, so the skip flag makes the next round pass
  // over an option's value. The final complete -f turns file names off for the whole command;
  // single rules turn them on again with -F.
  std::string out =
      "# fish completion for corvane-ai, generated by `corvane-ai completion fish`.\n"
      "function __corvane_ai_command\n"
      "    set -l cmd 'corvane-ai'\n"
      "    set -l skip 0\n"
      "    set -l tokens (commandline -opc)\n"
      "    for word in $tokens[2..-1]\n"
      "        if test $skip -eq 1\n"
      "            set skip 0\n"
      "            continue\n"
      "        end\n"
      "        switch \"$cmd|$word\"\n";
  for (const auto& model : models) {
    for (const auto& [name, _] : model.subcommands) {
      out +=
          fmt::format("            case {}\n                set cmd {}\n",
                      fish_quoted(model.path + "|" + name), fish_quoted(model.path + " " + name));
    }
    // A fish case takes its patterns as separate arguments, hence the space as separator.
    auto values = option_patterns(
        model, [](const auto& o) { return o.takes_value; }, " ");
    if (!values.empty())
      out += fmt::format("            case {}\n                set skip 1\n", values);
  }
  out +=
      "        end\n"
      "    end\n"
      "    echo $cmd\n"
      "end\n"
      "function __corvane_ai_at\n"
      "    test (__corvane_ai_command) = \"$argv[1]\"\n"
      "end\n"
      "complete -c corvane-ai -f\n";
  // One function per list of values, printing each with its description.
  std::map<std::vector<std::pair<std::string, std::string>>, std::string> value_functions;
  // Returns the name of the function that prints these values, appending its definition to the
  // script on first use; an equal list later reuses it. Since it writes to out, callers get the
  // name before they start their own line, or the definition would land in the middle of it.
  auto values_of = [&](const std::vector<std::pair<std::string, std::string>>& values) {
    auto& name = value_functions[values];
    if (!name.empty()) return name;
    // The entry has already been inserted when size is read, so numbering starts at 1.
    name = fmt::format("__corvane_ai_values_{}", value_functions.size());
    out += fmt::format("function {}\n    printf '%s\\t%s\\n'", name);
    // printf repeats its format while arguments remain, so one call prints a line for each pair of
    // value and help, with the tab that fish expects between them.
    for (const auto& [value, help] : values) {
      out += " " + fish_quoted(value) + " " + fish_quoted(help);
    }
    out += "\nend\n";
    return name;
  };
  for (const auto& model : models) {
    // The condition is a command that fish runs later, so the path is quoted for that command
    // first and the whole is then quoted again: '__corvane_ai_at \'corvane-ai config\''.
    auto at = fish_quoted("__corvane_ai_at " + quoted(model.path));
    for (const auto& [name, about] : model.subcommands) {
      out += fmt::format("complete -c corvane-ai -n {} -a {} -d {}\n", at, fish_quoted(name),
                         fish_quoted(about));
    }
    if (!model.positional_values.empty()) {
      auto function = values_of(model.positional_values);
      out += fmt::format("complete -c corvane-ai -n {} -a '({})'\n", at, function);
    }
    if (model.positional_file) out += fmt::format("complete -c corvane-ai -n {} -F\n", at);
    for (const auto& option : model.options) {
      std::string names;
      for (const auto& name : option.names) {
        // A name of two characters is a dash and a letter: -o becomes " -s o". Others lose two
        // dashes: --output becomes " -l output". All names go on one complete line, which makes
        // them forms of the same option.
        names += (name.size() == 2 ? " -s " : " -l ") + name.substr(name.size() == 2 ? 1 : 2);
      }
      std::string value;
      if (option.takes_value && option.file) {
        value = " -r -F";
      } else if (option.takes_value) {
        // -x demands a value and rules out file names, while -r -F above demands one and offers
        // files.
        value = " -x";
        if (!option.values.empty()) value += " -a '(" + values_of(option.values) + ")'";
      }
      out += fmt::format("complete -c corvane-ai -n {}{}{} -d {}\n", at, names, value,
                         fish_quoted(option.help));
    }
  }
  return out;
}

// Text in single quotes for PowerShell, which takes the typographic single
// quotes for quotes too: each is doubled.
std::string powershell_quoted(const std::string& text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'') {
      out += '\'';
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
               text[i + 2] >= '\x98' && text[i + 2] <= '\x9B') {  // U+2018 to U+201B
      // The first byte of the quote has already been added, so this adds the other two and then
      // the whole character again. The index moves past all three bytes, so that the copy is taken
      // once. The range test holds for signed and unsigned char alike, as both sides are char.
      out += text.substr(i + 1, 2) + text.substr(i, 3);
      i += 2;
    }
  }
  return out + "'";
}

// Words and their descriptions as one flat PowerShell array, a word's own
// text standing for a description it lacks (a completion's tool tip may not
// be empty).
std::string powershell_pairs(const Values& pairs) {
  std::vector<std::string> items;
  for (const auto& [word, help] : pairs) {
    items.push_back(powershell_quoted(word));
    // The script walks the array in steps of two, so every word must have its partner: a pair
    // ("get", "") becomes 'get', 'get'.
    items.push_back(powershell_quoted(help.empty() ? word : help));
  }
  return fmt::format("@({})", fmt::join(items, ", "));
}

std::string powershell_script(const std::vector<CommandModel>& models) {
  // After the loop, $skip tells whether the last word before the cursor is an option still waiting
  // for its value, and $prev is then that option. $prev is set before the skip test, so it always
  // names the latest word. Matching is case-sensitive because PowerShell's switch otherwise
  // ignores case and would confuse -v with -V.
  std::string out =
      "# PowerShell completion for corvane-ai, generated by `corvane-ai completion powershell`.\n"
      "Register-ArgumentCompleter -Native -CommandName corvane-ai,corvane-ai.exe -ScriptBlock {\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "    $cmd = 'corvane-ai'\n"
      "    $prev = ''\n"
      "    $skip = $false\n"
      "    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {\n"
      "        # The word at the cursor is the one being completed.\n"
      "        if ($element.Extent.EndOffset -ge $cursorPosition) { break }\n"
      "        $word = $element.ToString()\n"
      "        $prev = $word\n"
      "        if ($skip) { $skip = $false; continue }\n"
      "        switch -CaseSensitive -Exact (\"$cmd|$word\") {\n";
  for (const auto& model : models) {
    for (const auto& [name, _] : model.subcommands) {
      // Braces meant for PowerShell are doubled wherever the text passes through fmt::format; the
      // literals appended directly keep single ones.
      out += fmt::format("            {} {{ $cmd = {} }}\n",
                         powershell_quoted(model.path + "|" + name),
                         powershell_quoted(model.path + " " + name));
    }
    for (const auto& option : model.options) {
      if (!option.takes_value) continue;
      for (const auto& name : option.names) {
        out += fmt::format("            {} {{ $skip = $true }}\n",
                           powershell_quoted(model.path + "|" + name));
      }
    }
  }
  out +=
      "        }\n"
      "    }\n"
      "    $options = @()\n"
      "    $words = @()\n"
      "    $files = $false\n"
      "    if ($skip) {\n"
      "        # The value of the option before it; a file's is PowerShell's own.\n"
      "        switch -CaseSensitive -Exact (\"$cmd|$prev\") {\n";
  for (const auto& model : models) {
    for (const auto& option : model.options) {
      if (!option.takes_value) continue;
      // A file option only sets the flag, and the script then returns without results. An option
      // with no values produces @(), whose count of 0 leads to the same return.
      auto action = option.file ? std::string("$files = $true")
                                : "$words = " + powershell_pairs(option.values);
      for (const auto& name : option.names) {
        out += fmt::format("            {} {{ {} }}\n", powershell_quoted(model.path + "|" + name),
                           action);
      }
    }
  }
  out +=
      "        }\n"
      "        if ($files -or $words.Count -eq 0) { return }\n"
      "    } else {\n"
      "        switch -CaseSensitive -Exact ($cmd) {\n";
  for (const auto& model : models) {
    Values options;
    for (const auto& option : model.options) {
      for (const auto& name : option.names) options.emplace_back(name, option.help);
    }
    // Subcommands and positional values form one list here, each with its description as tool tip.
    auto words = model.subcommands;
    words.insert(words.end(), model.positional_values.begin(), model.positional_values.end());
    out += fmt::format("            {} {{\n                $options = {}\n",
                       powershell_quoted(model.path), powershell_pairs(options));
    out += fmt::format("                $words = {}\n", powershell_pairs(words));
    if (model.positional_file) out += "                $files = $true\n";
    out += "            }\n";
  }
  // A leading dash selects the options before $files is looked at, so commands that take files
  // still complete their flags. While an option awaits its value this branch is not entered, and
  // $words keeps that option's values. Only words that begin with the typed text, compared
  // ordinally and so by case, become results.
  out +=
      "        }\n"
      "        if ($wordToComplete.StartsWith('-')) {\n"
      "            $words = $options\n"
      "        } elseif ($files) {\n"
      "            return\n"
      "        }\n"
      "    }\n"
      "    $type = if ($wordToComplete.StartsWith('-') -and -not $skip) { 'ParameterName' } "
      "else { 'ParameterValue' }\n"
      "    for ($i = 0; $i -lt $words.Count; $i += 2) {\n"
      "        if ($words[$i].StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {\n"
      "            [System.Management.Automation.CompletionResult]::new($words[$i], $words[$i], "
      "$type, $words[$i + 1])\n"
      "        }\n"
      "    }\n"
      "}\n";
  return out;
}

}  // namespace

std::string completion_script(const Program& program, Shell shell) {
  std::vector<CommandModel> models;
  // The root has nothing above it, so it starts with no inherited options.
  add_models(program, *program.root, program.display_name, {}, models);
  switch (shell) {
    case Shell::Bash:
      return bash_script(models);
    case Shell::Zsh:
      return zsh_script(models);
    case Shell::Fish:
      return fish_script(models);
    case Shell::PowerShell:
      return powershell_script(models);
  }
  // Reached only with a value that is none of the enumerators; the result is then an empty script.
  return {};
}

}  // namespace corvane_ai::grammar
