#include "cli.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include "printer/color.hpp"
#include "util/common.hpp"
#include "version/version.hpp"

namespace corvane_ai {

namespace {

constexpr const char* k_global_group = "Global options";
constexpr const char* k_options_group = "Options";
constexpr const char* k_arguments_group = "Arguments";
constexpr const char* k_config_group = "Shared configuration arguments";
constexpr const char* k_program = "corvane-ai";

// What the help shows of an option beyond what CLI11 records.
struct OptionDoc {
  std::string help;
  std::vector<std::string> long_help;  // further paragraphs, shown by --help
  std::vector<std::pair<std::string, std::string>> possible_values;
  std::string default_value;
  std::string env;
  bool hidden = false;
};

struct CommandDoc {
  std::string display_name;             // "corvane-ai-generate", shown by --version
  std::string usage_name;               // "corvane-ai generate", shown in usage lines
  std::string about;                    // shown by -h
  std::vector<std::string> long_about;  // paragraphs shown by --help
};

struct HelpRequested {
  const CLI::App* app;
  bool long_form;
};

struct VersionRequested {
  const CLI::App* app;
};

// Escape sequences for help output; only used when the stream takes colour.
struct Styles {
  bool on = false;
  std::string apply(std::string_view text, std::string_view codes) const {
    if (!on) return std::string(text);
    return fmt::format("{}{}\x1b[0m", codes, text);
  }
  std::string header(std::string_view text) const { return apply(text, "\x1b[1m\x1b[4m\x1b[33m"); }
  std::string literal(std::string_view text) const { return apply(text, "\x1b[32m"); }
  std::string placeholder(std::string_view text) const { return apply(text, "\x1b[37m"); }
  std::string error_label(std::string_view text) const { return apply(text, "\x1b[1m\x1b[31m"); }
  std::string valid(std::string_view text) const { return apply(text, "\x1b[1m\x1b[4m\x1b[32m"); }
  std::string invalid(std::string_view text) const { return apply(text, "\x1b[1m\x1b[31m"); }
};

// A usage error found after CLI11 accepted the command line.
struct UsageError {
  std::string message;
};

const std::vector<std::pair<std::string, std::string>> k_color_values = {
    {"auto",
     "Enables colored output only when the output is going to a terminal or TTY with support"},
    {"always", "Enables colored output regardless of the detected environment"},
    {"never", "Disables colored output"},
};

std::optional<bool> parse_bool_word(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"y", "yes", "t", "true", "on", "1"}) {
    if (value == word) return true;
  }
  for (const char* word : {"n", "no", "f", "false", "off", "0"}) {
    if (value == word) return false;
  }
  return std::nullopt;
}

class Grammar {
 public:
  explicit Grammar(std::string program_name) : m_program(std::move(program_name)) {
    m_root.name(m_program);
    m_docs[&m_root] = {k_program,
                       m_program,
                       "Corvane's AI tool",
                       {"Corvane AI CLI",
                        "Command line interface for Corvane's AI assistant, helping developers "
                        "write Pacts.",
                        "All command line arguments can be alternatively set via environment "
                        "variables by converting the argument name to uppercase and prefixing "
                        "with `CORVANE_AI`.  For example, `--verbose` can be set with "
                        "`CORVANE_AI_VERBOSE=1`."}};
    prepare(m_root);
    m_root.require_subcommand(0, 1);
    define_global_options();

    add_command("generate", {"Pact generation",
                             "Generate one or more Pacts using Corvane AI. A number of different "
                             "generation commands are available, based on the input data."});
    define_config(
        add_command("config", {"Configuration management",
                               "Corvane AI CLI supports two levels of configuration: user and "
                               "local. The local configuration takes precedence over the user "
                               "configuration."}));
    add_command("status", {"Check AI feature access and credits",
                           "This command allows the user to check if they have access to the AI "
                           "feature and view information about their AI credits (total, used, "
                           "and remaining)."});
    add_command("version", {"Version information"});
    add_command("review",
                {"Pact Review", "Review one or more pacts using Corvane AI (currently in beta)."});
    m_help =
        m_root.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    m_help->set_help_flag();
    m_help->add_option("COMMAND", m_help_path);
    m_docs[m_help] = {std::string(k_program) + "-help",
                      m_program + " help",
                      "Print this message or the help of the given subcommand(s)",
                      {"Print this message or the help of the given subcommand(s)"}};
  }

  ParseResult parse(const std::vector<std::string>& args) {
    if (args.size() <= 1) {
      return ParseExit{2, "", render_help(m_root, false, styles_for(STDERR_FILENO))};
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
      m_root.parse(reversed);
      return finish();
    } catch (const HelpRequested& request) {
      return ParseExit{0, render_help(*request.app, request.long_form, styles_for(STDOUT_FILENO)),
                       ""};
    } catch (const VersionRequested& request) {
      return ParseExit{0,
                       fmt::format("{} {}\n", m_docs.at(request.app).display_name,
                                   version::display(version::current_version())),
                       ""};
    } catch (const UsageError& error) {
      return usage_error(deepest_selected(), error.message);
    } catch (const CLI::ParseError& error) {
      return usage_error(deepest_selected(), describe(error));
    }
  }

 private:
  // Help and version answer as soon as they are met, whatever else is wrong.
  void prepare(CLI::App& app) {
    app.set_help_flag();
    app.fallthrough();
    auto* short_help = app.add_flag_callback("-h", [&app] { throw HelpRequested{&app, false}; });
    auto* long_help = app.add_flag_callback("--help", [&app] { throw HelpRequested{&app, true}; });
    auto* version = app.add_flag_callback("-V,--version", [&app] { throw VersionRequested{&app}; });
    for (auto* option : {short_help, long_help, version}) option->trigger_on_parse();
  }

  CLI::App* add_command(const std::string& name, std::vector<std::string> about) {
    auto short_about = about.front();
    auto* sub = add_subcommand_to(m_root, name, short_about, std::move(about));
    m_commands.push_back(sub);
    return sub;
  }

  CLI::App* add_subcommand_to(CLI::App& parent, const std::string& name, std::string about,
                              std::vector<std::string> long_about) {
    auto* sub = parent.add_subcommand(name, about);
    prepare(*sub);
    const auto& outer = m_docs.at(&parent);
    m_docs[sub] = {outer.display_name + "-" + name, outer.usage_name + " " + name, std::move(about),
                   std::move(long_about)};
    return sub;
  }

  CLI::Option* document(CLI::Option* option, OptionDoc doc, const char* group = k_global_group) {
    option->group(doc.hidden ? "" : group);
    m_option_docs[option] = std::move(doc);
    return option;
  }

  void define_global_options() {
    auto* quiet = document(m_root.add_flag("-q,--quiet", m_global.quiet),
                           {.help = "Do not print any output to stdout"});
    auto* verbose = document(
        m_root.add_flag("-v,--verbose", m_verbose_count),
        {.help = "Use verbose output",
         .long_help = {"Use verbose output.",
                       "You can configure fine-grained logging using the `CORVANE_AI_LOG` "
                       "environment variable. (See the \"Logging\" section of the README for the "
                       "directive syntax.)"}});
    verbose->disable_flag_override();
    quiet->excludes(verbose);
    verbose->excludes(quiet);
    m_native_tls = document(
        m_root.add_flag("--native-tls", m_global.native_tls),
        {.help = "Load TLS certificates from the platform's native certificate store",
         .long_help = {"Load TLS certificates from the platform's native certificate store.",
                       "By default, Corvane AI loads certificates from its built-in set of trust "
                       "roots, a reliable set taken from Mozilla's root programme. Using them "
                       "improves portability and performance (especially on macOS).",
                       "However, in some cases, you may want to use the platform's native "
                       "certificate store, especially if you're relying on a corporate trust "
                       "root (e.g., for a mandatory proxy) that's included in your system's "
                       "certificate store."},
         .env = "CORVANE_NATIVE_TLS"});
    m_no_native_tls =
        document(m_root.add_flag("--no-native-tls", m_global.no_native_tls),
                 {.help = "Disable loading TLS certificates from the platform's native certificate",
                  .hidden = true});
    document(m_root.add_option("--color", m_color)->option_text("<COLOR_CHOICE>"),
             {.help = "Control colors in output",
              .possible_values = k_color_values,
              .default_value = "auto"});
    document(m_root.add_flag("--no-progress", m_global.no_progress),
             {.help = "Hide progress bars"});
    document(m_root.add_option("--config-file", m_config_file)
                 ->option_text("<CONFIG_FILE>")
                 ->envname("PACT_CONFIG_FILE"),
             {.help = "Configuration file",
              .long_help = {"Configuration file",
                            "Path to the configuration file. If not provided, the CLI will look "
                            "for and merge the local and user configuration files, with the local "
                            "configuration taking precedence."},
              .env = "PACT_CONFIG_FILE"});
  }

  // The options of `config` are shared by its subcommands and accepted before
  // or after them.
  void define_config(CLI::App* config) {
    config->require_subcommand(0, 1);
    std::vector<CLI::Option*> scopes = {
        document(config->add_flag("--env", m_config.env),
                 {.help = "Environment configuration",
                  .long_help = {"Environment configuration",
                                "Configuration resulting from environment variables."}},
                 k_config_group),
        document(config->add_flag("--local", m_config.local),
                 {.help = "Use the local configuration file",
                  .long_help = {"Use the local configuration file",
                                "The local configuration file is the .pact.toml or pact.toml file "
                                "located within the current directory, or one of its parent "
                                "directories. It takes precedence over the user configuration "
                                "file."}},
                 k_config_group),
        document(config->add_flag("--user", m_config.user),
                 {.help = "Use the user configuration file",
                  .long_help = {"Use the user configuration file",
                                "The user configuration file is stored within the user's "
                                "configuration directory for Pact (e.g., "
                                "~/.config/pact/config.toml on Unix, or "
                                "%APPDATA%\\pact\\config.toml on Windows).",
                                "The user configuration file is used to store values shared "
                                "across all projects, though it can be overridden by the local "
                                "configuration file."}},
                 k_config_group),
        document(config->add_flag("--explicit", m_config.explicit_file),
                 {.help = "Explicit configuration file",
                  .long_help = {"Explicit configuration file",
                                "This flag must be used in conjunction with the `--config-file` "
                                "flag or the `PACT_CONFIG_FILE` environment variable."}},
                 k_config_group),
    };
    for (auto* scope : scopes) {
      for (auto* other : scopes) {
        if (other != scope) scope->excludes(other);
      }
    }
    document(config->add_option("--format", m_config.format)->option_text("<FORMAT>"),
             {.help = "Output format",
              .possible_values = {{"human", ""}, {"json", ""}, {"toml", ""}},
              .default_value = "human"},
             k_config_group);

    m_config.get = add_subcommand_to(
        *config, "get", "Get a configuration value",
        {"Get a configuration value", "Prints the value of the specified configuration key."});
    document(m_config.get->add_option("KEY", m_config.key)->required(),
             {.help = "The configuration key to get"}, k_arguments_group);
    m_config.set = add_subcommand_to(
        *config, "set", "Set a configuration value",
        {"Set a configuration value.",
         "By default, this will set the value in the local configuration file. Use the `--user` "
         "flag to set the value in the user configuration file instead."});
    document(m_config.set->add_option("KEY", m_config.key)->required(),
             {.help = "The configuration key to set"}, k_arguments_group);
    document(m_config.set->add_option("VALUE", m_config.value)->required(),
             {.help = "The configuration value to set"}, k_arguments_group);
    m_config.list =
        add_subcommand_to(*config, "list", "List all configuration values",
                          {"List all configuration values", "This shows the effective"});
    document(m_config.list->add_flag("--show-source", m_config.show_source),
             {.help = "Along with the configuration values, show the source of each value "
                      "(local, global, or system)"},
             k_options_group);
  }

  commands::config::ConfigArgs config_args() const {
    using namespace commands::config;
    ConfigArgs args;
    if (m_config.env) args.scope = Scope::Environment;
    if (m_config.local) args.scope = Scope::Local;
    if (m_config.user) args.scope = Scope::User;
    if (m_config.explicit_file) args.scope = Scope::Explicit;
    if (m_config.format == "json") {
      args.format = commands::OutputFormat::Json;
    } else if (m_config.format == "toml") {
      args.format = commands::OutputFormat::Toml;
    } else if (m_config.format != "human") {
      throw UsageError{fmt::format(
          "invalid value '{}' for '--format <FORMAT>'\n  [possible values: human, json, toml]",
          m_config.format)};
    }
    if (m_config.get->parsed()) {
      args.action = GetArgs{m_config.key};
    } else if (m_config.set->parsed()) {
      args.action = SetArgs{m_config.key, m_config.value};
    } else if (m_config.list->parsed()) {
      args.action = ListArgs{m_config.show_source};
    } else {
      throw UsageError{fmt::format("'{}' requires a subcommand but one was not provided",
                                   m_docs.at(m_config.get->get_parent()).usage_name)};
    }
    return args;
  }

  ParseResult finish() {
    if (m_help->parsed()) return help_subcommand();
    CLI::App* chosen = nullptr;
    for (auto* sub : m_commands) {
      if (sub->parsed()) chosen = sub;
    }
    if (chosen == nullptr) {
      auto extras = m_root.remaining();
      if (!extras.empty())
        throw UsageError{fmt::format("unrecognized subcommand '{}'", extras.front())};
      throw UsageError{
          fmt::format("'{}' requires a subcommand but one was not provided", m_program)};
    }
    resolve_global_options();
    Cli cli{command_for(chosen->get_name()), m_global};
    return cli;
  }

  Command command_for(const std::string& name) const {
    if (name == "generate") return commands::generate::GenerateArgs{};
    if (name == "config") return config_args();
    if (name == "status") return commands::status::StatusArgs{};
    if (name == "review") return commands::review::ReviewArgs{};
    return VersionArgs{};
  }

  void resolve_global_options() {
    m_global.verbose = static_cast<std::uint8_t>(std::min<std::int64_t>(m_verbose_count, 255));
    if (m_color == "auto") {
      m_global.color = ColorChoice::Auto;
    } else if (m_color == "always") {
      m_global.color = ColorChoice::Always;
    } else if (m_color == "never") {
      m_global.color = ColorChoice::Never;
    } else {
      throw UsageError{
          fmt::format("invalid value '{}' for '--color <COLOR_CHOICE>'\n  [possible "
                      "values: auto, always, never]",
                      m_color)};
    }
    if (!m_config_file.empty()) m_global.config_file = std::filesystem::path(m_config_file);

    // The later of the two TLS flags on the command line wins.
    if (m_global.native_tls && m_global.no_native_tls) {
      const auto& order = m_root.parse_order();
      auto last = [&](const CLI::Option* option) {
        return std::find(order.rbegin(), order.rend(), option) - order.rbegin();
      };
      bool native_last = last(m_native_tls) < last(m_no_native_tls);
      m_global.native_tls = native_last;
      m_global.no_native_tls = !native_last;
    }
    if (m_native_tls->count() == 0) {
      if (auto value = util::env_var("CORVANE_NATIVE_TLS")) {
        auto flag = parse_bool_word(*value);
        if (!flag) {
          throw UsageError{fmt::format(
              "invalid value '{}' for '--native-tls': value was not a boolean", *value)};
        }
        m_global.native_tls = *flag;
      }
    }
  }

  ParseResult help_subcommand() {
    const CLI::App* target = &m_root;
    for (const auto& name : m_help_path) {
      const CLI::App* next = nullptr;
      for (const auto* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == name) next = sub;
      }
      if (next == nullptr) throw UsageError{fmt::format("unrecognized subcommand '{}'", name)};
      target = next;
    }
    return ParseExit{0, render_help(*target, true, styles_for(STDOUT_FILENO)), ""};
  }

  const CLI::App* deepest_selected() const {
    const CLI::App* app = &m_root;
    while (true) {
      auto selected = app->get_subcommands();
      if (selected.empty()) return app;
      app = selected.back();
    }
  }

  // Rephrases CLI11's messages in the tool's own voice where they are vague.
  std::string describe(const CLI::ParseError& error) const {
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      auto colon = message.find(": ");
      auto extras = colon == std::string::npos ? message : message.substr(colon + 2);
      auto first = extras.substr(0, extras.find(' '));
      if (deepest_selected() == &m_root && !first.starts_with("-")) {
        return fmt::format("unrecognized subcommand '{}'", first);
      }
      return fmt::format("unexpected argument '{}' found", first);
    }
    constexpr std::string_view k_required = " is required";
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        message.ends_with(k_required) && message.front() != '-') {
      return fmt::format("the following required arguments were not provided:\n  <{}>",
                         message.substr(0, message.size() - k_required.size()));
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
      auto pos = message.find(" excludes ");
      if (pos != std::string::npos) {
        return fmt::format("the argument '{}' cannot be used with '{}'", message.substr(0, pos),
                           message.substr(pos + 10));
      }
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

  ParseExit usage_error(const CLI::App* app, const std::string& message) const {
    auto styles = styles_for(STDERR_FILENO);
    return ParseExit{2, "",
                     fmt::format("{} {}\n\n{} {}\n\nFor more information, try '{}'.\n",
                                 styles.error_label("error:"), message, styles.header("Usage:"),
                                 usage_line(*app, styles), styles.literal("--help"))};
  }

  static Styles styles_for(int fd) { return Styles{printer::color_enabled(fd)}; }

  std::string usage_line(const CLI::App& app, const Styles& styles) const {
    std::string line = styles.literal(m_docs.at(&app).usage_name) + " [OPTIONS]";
    for (const auto* option : app.get_options()) {
      if (!option->get_positional()) continue;
      auto name = option->get_name();
      name = option->get_required() ? "<" + name + ">" : "[" + name + "]";
      if (option->get_expected_max() > 1) name += "...";
      line += " " + name;
    }
    if (&app != m_help && !app.get_subcommands([](const CLI::App*) { return true; }).empty()) {
      line += " <COMMAND>";
    }
    return line;
  }

  struct Entry {
    std::string spec;  // unstyled, for alignment
    std::string styled_spec;
    std::string help;
    std::vector<std::string> details;  // long form only
  };

  template <typename InSection>
  std::vector<Entry> option_entries(const CLI::App& app, const InSection& in_section,
                                    bool long_form, const Styles& styles) const {
    std::vector<Entry> entries;
    for (const auto* option : app.get_options()) {
      auto doc = m_option_docs.find(option);
      if (doc == m_option_docs.end() || doc->second.hidden) continue;
      if (!in_section(option->get_group())) continue;
      const auto& snames = option->get_snames();
      const auto& lnames = option->get_lnames();
      std::string flags = snames.empty() ? "    " : "-" + snames.front() + ", ";
      std::string styled = snames.empty() ? "    " : styles.literal("-" + snames.front()) + ", ";
      if (!lnames.empty()) {
        flags += "--" + lnames.front();
        styled += styles.literal("--" + lnames.front());
      }
      if (option->get_positional()) {
        flags = "<" + option->get_name() + ">";
        styled = styles.placeholder(flags);
      } else if (option->get_expected_max() > 0 && option->get_type_size() != 0) {
        flags += " " + option->get_option_text();
        styled += " " + styles.placeholder(option->get_option_text());
      } else if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ||
                 option == m_root.get_option_no_throw("--verbose")) {
        flags += "...";
        styled += "...";
      }
      Entry entry{flags, styled, doc->second.help, {}};
      const auto& d = doc->second;
      if (long_form) {
        if (!d.long_help.empty()) {
          entry.help = d.long_help.front();
          entry.details.assign(d.long_help.begin() + 1, d.long_help.end());
        }
        bool described = std::any_of(d.possible_values.begin(), d.possible_values.end(),
                                     [](const auto& value) { return !value.second.empty(); });
        if (described) {
          std::size_t width = 0;
          for (const auto& [value, _] : d.possible_values) width = std::max(width, value.size());
          std::string block = "Possible values:";
          for (const auto& [value, help] : d.possible_values) {
            block += fmt::format("\n- {}:{}{}", styles.literal(value),
                                 std::string(width - value.size() + 1, ' '), help);
          }
          entry.details.push_back(block);
        }
        std::string tail;
        if (!d.default_value.empty()) tail += fmt::format("[default: {}]", d.default_value);
        if (!described && !d.possible_values.empty()) {
          tail += (tail.empty() ? "" : " ") + possible_values(d);
        }
        if (!d.env.empty()) tail += (tail.empty() ? "" : " ") + fmt::format("[env: {}=]", d.env);
        if (!tail.empty()) entry.details.push_back(tail);
      } else {
        if (!d.default_value.empty()) entry.help += fmt::format(" [default: {}]", d.default_value);
        if (!d.possible_values.empty()) entry.help += " " + possible_values(d);
        if (!d.env.empty()) entry.help += fmt::format(" [env: {}=]", d.env);
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  static std::string possible_values(const OptionDoc& doc) {
    std::string values;
    for (const auto& [value, _] : doc.possible_values) {
      values += (values.empty() ? "" : ", ") + value;
    }
    return fmt::format("[possible values: {}]", values);
  }

  std::string render_help(const CLI::App& app, bool long_form, const Styles& styles) const {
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
    for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (&app == m_help) break;
      commands.push_back(
          {sub->get_name(), styles.literal(sub->get_name()), sub->get_description(), {}});
    }
    if (!commands.empty()) sections.emplace_back("Commands:", std::move(commands));

    auto arguments = option_entries(
        app, [](const std::string& group) { return group == k_arguments_group; }, long_form,
        styles);
    if (!arguments.empty()) sections.emplace_back("Arguments:", std::move(arguments));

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
    auto own = option_entries(
        app,
        [](const std::string& group) {
          return group != k_global_group && group != k_arguments_group && group != k_config_group;
        },
        long_form, styles);
    options.insert(options.end(), own.begin(), own.end());
    sections.emplace_back("Options:", std::move(options));
    // Options a command shares with its subcommands show in their help too.
    for (const auto* outer = &app; outer != nullptr && outer != &m_root;
         outer = outer->get_parent()) {
      sections.emplace_back(
          std::string(k_config_group) + ":",
          option_entries(
              *outer, [](const std::string& group) { return group == k_config_group; }, long_form,
              styles));
    }
    if (&app != m_help) {
      sections.emplace_back(
          std::string(k_global_group) + ":",
          option_entries(
              m_root, [](const std::string& group) { return group == k_global_group; }, long_form,
              styles));
    }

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
          if (i + 1 < entries.size()) out += "\n";
        } else {
          std::size_t column = is_commands ? command_width(entries) : width;
          out += "  " + entry.styled_spec + std::string(column - entry.spec.size() + 2, ' ') +
                 entry.help + "\n";
        }
      }
    }
    return out;
  }

  static std::size_t command_width(const std::vector<Entry>& entries) {
    std::size_t width = 0;
    for (const auto& entry : entries) width = std::max(width, entry.spec.size());
    return width;
  }

  static std::string indent(const std::string& text) {
    std::string out = "          ";
    for (char c : text) {
      out += c;
      if (c == '\n') out += "          ";
    }
    return out;
  }

  std::string m_program;
  CLI::App m_root;
  CLI::App* m_help = nullptr;
  std::vector<CLI::App*> m_commands;
  std::map<const CLI::App*, CommandDoc> m_docs;
  std::map<const CLI::Option*, OptionDoc> m_option_docs;
  CLI::Option* m_native_tls = nullptr;
  CLI::Option* m_no_native_tls = nullptr;
  GlobalArgs m_global;
  std::int64_t m_verbose_count = 0;
  std::string m_color = "auto";
  std::string m_config_file;
  std::vector<std::string> m_help_path;

  struct ConfigInputs {
    CLI::App* get = nullptr;
    CLI::App* set = nullptr;
    CLI::App* list = nullptr;
    bool env = false;
    bool local = false;
    bool user = false;
    bool explicit_file = false;
    bool show_source = false;
    std::string format = "human";
    std::string key;
    std::string value;
  } m_config;
};

}  // namespace

ParseResult parse_cli(const std::vector<std::string>& args) {
  std::string program =
      args.empty() ? k_program : std::filesystem::path(args[0]).filename().string();
  if (program.empty()) program = k_program;
  Grammar grammar(program);
  return grammar.parse(args);
}

}  // namespace corvane_ai
