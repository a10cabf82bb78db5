/*
 * Declares the options of the review command on its CLI11 app and returns the function that turns
 * the parsed values into ReviewArgs. The two halves run at different times: the declarations
 * during this call, the returned function once there are values to read. Only the option names,
 * written as strings in both, tie them together, so a renamed or added option has to be changed in
 * each half.
 */
#include "commands/review.hpp"

#include "cli/choice.hpp"
#include "cli/grammar.hpp"

// `review`.
namespace corvane_ai::cli {

Convert define_review(Grammar& grammar, CLI::App& app) {
  // Being required is what lets the conversion below unwrap the value with present().
  grammar
      .value_option(
          app, "--test", "PACT_TESTS",
          {.help = "Pact tests",
           .long_help = {"Pact tests.",
                         "Specify the Pact tests to be reviewed by Corvane AI. You can "
                         "provide the test content as a string or use the `@{path}` "
                         "shorthand to read from a file. The file path can be absolute or "
                         "relative to the current working directory."},
           .env = system::env_names::k_pact_tests,
           .file = true})
      ->required();
  // Has no final period because the short help uses it as it stands; the long help adds one.
  constexpr const char* k_code_help =
      "A file containing code relevant to the Pact test under review. The code may contain the "
      "implementation of the API client, or data models associated with the interaction, or "
      "anything else which may be relevant";
  grammar.repeated_option(
      app, "-c,--code", "CODE",
      {.help = k_code_help,
       .long_help = {std::string(k_code_help) + ".",
                     "This flag can be specified multiple times to include multiple "
                     "files."},
       .file = true});
  // The default is written here for the help and again as the fallback in the conversion below.
  // Both must name the same entry of k_format_choices.
  grammar.value_option(app, "--format", "FORMAT",
                       {.help = "Output format",
                        .possible_values = possible_values(k_format_choices),
                        .default_value = "human"});
  // The short help, with a period added, doubles as the first long paragraph, so pass it without
  // one. The lambda captures by reference and is used only during this call.
  auto flag = [&](const std::string& name, const std::string& help, const std::string& detail) {
    grammar.flag(app, name, {.help = help, .long_help = {help + ".", detail}});
  };
  flag("--apply", "Automatically apply all generated recommendations to the test file",
       "When this flag is enabled, Corvane AI will modify the file in-place by applying all "
       "suggested changes.");
  flag("--allow-no-vcs", "Allows applying recommendations even if the file is not tracked by Git",
       "By default, applying recommendations requires the file to be part of a Git repository. "
       "Use this flag to override that check.");
  flag("--allow-dirty", "Allows applying recommendations even if the file has uncommitted changes",
       "This bypasses the check that prevents modifications when there are local changes not "
       "yet committed to Git.");
  flag("--allow-staged", "Allows applying recommendations even if there are staged changes",
       "This allows changes to be applied even when there are pending updates staged for commit "
       "in Git.");
  grammar.value_option(
      app, "-l,--language", "LANGUAGE",
      language_doc("Language of the Pact tests",
                   "The language of the Pact test file. The language will be inferred "
                   "from file extension or by inspecting the files' contents; but if "
                   "neither is possible, this field can be used to override the "
                   "language."));
  // Appends one more paragraph to those language_doc was given. The option must be declared before
  // this point, because get_option throws on a name it does not know.
  grammar.option_doc(app.get_option("--language"))
      .long_help.push_back(
          "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, Swift, and "
          "PHP.");
  flag("--dry-run", "Print the review request instead of sending it",
       "The request is built and checked as a real run would (with --apply, the Git checks run "
       "too) and printed as JSON; nothing is sent and no credits are spent.");
  // Captures nothing, so the returned function keeps no reference to the locals of this call. Its
  // own app parameter hides the outer one and is where the values are read from.
  return [](const Grammar&, const CLI::App& app) -> Command {
    commands::review::ReviewArgs args;
    args.test =
        parse_value(app, "--test", present(value_of(app, "--test")), inputs::path_with_at_prefix);
    args.code = inputs_of(app, "--code");
    // The fallback is applied before the lookup, so the default goes through the same table as a
    // typed value.
    args.format = parse_choice(k_format_choices, value_of(app, "--format").value_or("human"),
                               option_display(app, "--format"));
    // The flags are passed on one by one; no combination is refused here, such as --allow-dirty
    // without --apply.
    args.apply = given(app, "--apply");
    args.allow_no_vcs = given(app, "--allow-no-vcs");
    args.allow_dirty = given(app, "--allow-dirty");
    args.allow_staged = given(app, "--allow-staged");
    args.language = text_of(app, "--language");
    args.dry_run = given(app, "--dry-run");
    return args;
  };
}

}  // namespace corvane_ai::cli
