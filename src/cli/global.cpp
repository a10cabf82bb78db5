#include <algorithm>

#include "cli/choice.hpp"
#include "cli/grammar.hpp"
#include "util/common.hpp"
#include "util/paths.hpp"

// The options every command takes, and their fallbacks in the environment.
namespace corvane_ai::cli {

namespace {

const std::vector<Choice<ColorChoice>> k_color_choices = {
    {"auto",
     "Enables colored output only when the output is going to a terminal or TTY with support",
     ColorChoice::Auto},
    {"always", "Enables colored output regardless of the detected environment",
     ColorChoice::Always},
    {"never", "Disables colored output", ColorChoice::Never},
};

}  // namespace

void Grammar::define_global_options() {
  auto* quiet =
      document(m_root.add_flag("-q,--quiet"), {.help = "Do not print any output to stdout"});
  auto* verbose = document(
      m_root.add_flag("-v,--verbose"),
      {.help = "Use verbose output",
       .long_help = {"Use verbose output.",
                     "You can configure fine-grained logging using the `CORVANE_AI_LOG` "
                     "environment variable. (See the \"Logging\" section of the README for the "
                     "directive syntax.)"}});
  quiet->excludes(verbose);
  verbose->excludes(quiet);
  auto* native_tls = document(
      m_root.add_flag("--native-tls"),
      {.help = "Load TLS certificates from the platform's native certificate store",
       .long_help = {"Load TLS certificates from the platform's native certificate store.",
                     "By default, Corvane AI loads certificates from its built-in set of trust "
                     "roots, a reliable set taken from Mozilla's root programme. Using them "
                     "improves portability and performance (especially on macOS).",
                     "However, in some cases, you may want to use the platform's native "
                     "certificate store, especially if you're relying on a corporate trust "
                     "root (e.g., for a mandatory proxy) that's included in your system's "
                     "certificate store."},
       .env = util::env_names::k_native_tls});
  auto* no_native_tls =
      document(m_root.add_flag("--no-native-tls"),
               {.help = "Disable loading TLS certificates from the platform's native certificate",
                .hidden = true});
  document(m_root.add_option("--color")->option_text("<COLOR_CHOICE>"),
           {.help = "Control colors in output",
            .possible_values = possible_values(k_color_choices),
            .default_value = "auto"});
  auto* no_progress = document(m_root.add_flag("--no-progress"), {.help = "Hide progress bars"});
  document(m_root.add_option("--config-file")->option_text("<CONFIG_FILE>"),
           {.help = "Configuration file",
            .long_help = {"Configuration file",
                          "Path to the configuration file. If not provided, the CLI will look "
                          "for and merge the local and user configuration files, with the local "
                          "configuration taking precedence."},
            .env = util::env_names::k_config_file,
            .file = true});
  // Flags take no value: `--quiet=false` must not quietly mean the opposite.
  for (auto* flag : {quiet, verbose, native_tls, no_native_tls, no_progress}) {
    flag->disable_flag_override();
  }
}

GlobalArgs Grammar::resolve_global_options() const {
  GlobalArgs global;
  global.quiet = given(m_root, "--quiet");
  global.verbose = static_cast<std::uint8_t>(std::min<std::size_t>(m_root.count("--verbose"), 255));
  global.native_tls = given(m_root, "--native-tls");
  global.no_native_tls = given(m_root, "--no-native-tls");
  global.color = parse_choice(k_color_choices, value_of(m_root, "--color").value_or("auto"),
                              option_display(m_root, "--color"));
  global.no_progress = given(m_root, "--no-progress");
  auto config_file = value_of(m_root, "--config-file");
  if (config_file && config_file->empty()) {
    throw UsageError{.kind = UsageError::Kind::MissingValue,
                     .option = option_display(m_root, "--config-file")};
  }
  if (config_file) {
    global.config_file = util::path_from_utf8(*config_file);
    global.config_file_named = true;
  } else if (auto value = m_env.get(util::env_names::k_config_file); value && !value->empty()) {
    global.config_file = util::path_from_utf8(*value);
  }

  // The later of the two TLS flags on the command line wins.
  if (global.native_tls && global.no_native_tls) {
    const auto& order = m_root.parse_order();
    auto last = [&](const std::string& name) {
      return std::find(order.rbegin(), order.rend(), m_root.get_option(name)) - order.rbegin();
    };
    bool native_last = last("--native-tls") < last("--no-native-tls");
    global.native_tls = native_last;
    global.no_native_tls = !native_last;
  }
  if (!given(m_root, "--native-tls")) {
    if (auto value = m_env.get(util::env_names::k_native_tls)) {
      auto flag = util::parse_bool_word(*value);
      if (!flag) {
        throw UsageError{.kind = UsageError::Kind::InvalidValue,
                         .word = *value,
                         .option = "--native-tls",
                         .reason = "value was not a boolean"};
      }
      global.native_tls = *flag;
    }
  }
  return global;
}

}  // namespace corvane_ai::cli
