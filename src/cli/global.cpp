/*
 * Declares the options shared by the commands on the root of the CLI11 tree, and turns what was
 * matched on them into GlobalArgs. The Grammar constructor runs the declaring half;
 * Grammar::finish runs the resolving half after apply_environment, so a value from a variable
 * reads like a typed one. The option's envname tells the two origins apart: it is empty for a
 * typed value. Names used to read an option back must match the declared ones, or get_option
 * throws.
 */
#include <algorithm>

#include "cli/choice.hpp"
#include "cli/grammar.hpp"
#include "config/env_names.hpp"
#include "system/paths.hpp"

// The options every command takes, and their fallbacks in the environment.
namespace corvane_ai::cli {

namespace {

// The help lists this table and parse_choice matches against it, so a new word needs one row here.
// CLI11 is not given the words: a wrong one passes its parse and is refused in
// resolve_global_options.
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
                     "directive syntax.)"},
       .counted = true});
  // CLI11 refuses --quiet together with --verbose while parsing. The two TLS flags below have no
  // such rule, because there the later one wins.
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
       .env = config::env_names::k_native_tls});
  auto* no_native_tls =
      document(m_root.add_flag("--no-native-tls"),
               {.help = "Disable loading TLS certificates from the platform's native certificate",
                .hidden = true});
  // default_value is text for the help; the fallback in force is value_or("auto") in
  // resolve_global_options, so the two must change together.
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
            .env = config::env_names::k_config_file,
            .file = true});
  // Flags take no value: `--quiet=false` must not quietly mean the opposite.
  for (auto* flag : {quiet, verbose, native_tls, no_native_tls, no_progress}) {
    flag->disable_flag_override();
  }
}

GlobalArgs Grammar::resolve_global_options() const {
  GlobalArgs global;
  global.quiet = given(m_root, "--quiet");
  // Capped before the cast: 256 occurrences would otherwise wrap to 0 in eight bits, while min
  // gives 255.
  global.verbose = static_cast<std::uint8_t>(std::min<std::size_t>(m_root.count("--verbose"), 255));
  global.native_tls = given(m_root, "--native-tls");
  global.no_native_tls = given(m_root, "--no-native-tls");
  global.color = parse_choice(k_color_choices, value_of(m_root, "--color").value_or("auto"),
                              option_display(m_root, "--color"));
  global.no_progress = given(m_root, "--no-progress");
  auto config_file = value_of(m_root, "--config-file");
  // An empty value, as in `--config-file ""`, is refused as a missing one instead of becoming an
  // empty path.
  if (config_file && config_file->empty()) {
    throw UsageError{.kind = UsageError::Kind::MissingValue,
                     .option = option_display(m_root, "--config-file")};
  }
  if (config_file) {
    global.config_file = system::path_from_utf8(*config_file);
    global.config_file_named = m_root.get_option("--config-file")->get_envname().empty();
  }

  // The later of the two TLS flags on the command line wins. A variable takes
  // no part in that: CORVANE_NATIVE_TLS with --no-native-tls leaves both set
  // (the run resolves them to off), while --native-tls on the command line
  // wins over CORVANE_AI_NO_NATIVE_TLS.
  const auto* native = m_root.get_option("--native-tls");
  const auto* no_native = m_root.get_option("--no-native-tls");
  bool native_typed = global.native_tls && native->get_envname().empty();
  bool no_native_typed = global.no_native_tls && no_native->get_envname().empty();
  if (native_typed && no_native_typed) {
    const auto& order = m_root.parse_order();
    // Distance from the end of the parse order to the option's last occurrence: the smaller number
    // was typed later. `--native-tls --no-native-tls` gives 1 and 0, so 1 < 0 is false and
    // native_tls ends up off.
    auto last = [&](const CLI::Option* option) {
      return std::find(order.rbegin(), order.rend(), option) - order.rbegin();
    };
    global.native_tls = last(native) < last(no_native);
    global.no_native_tls = !global.native_tls;
  } else if (native_typed) {
    // A no_native_tls still set here came from a variable, since a typed one takes the branch
    // above.
    global.no_native_tls = false;
  }
  return global;
}

}  // namespace corvane_ai::cli
