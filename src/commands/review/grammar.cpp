/*
 * Describes the review command's options as constant rows and turns a match of them into
 * ReviewArgs. Each row pairs its help and constraints with a bind function that fills one field of
 * ReviewArgs, and k_command lists the rows by address. arguments() asks the matches for this
 * command's entry and has collect build the struct from it. A new option therefore needs a field
 * in ReviewArgs, a row here and an entry in k_command.
 */
#include "commands/grammar.hpp"

#include "commands/bind.hpp"
#include "commands/review/review.hpp"
#include "system/environment.hpp"

namespace corvane_ai::commands::review {

namespace {

using grammar::Kind;
using grammar::OptionRow;

// The test path has a binder of its own because its text goes through path_with_at_prefix, so
// "@tests/a.ts" ends up as the path tests/a.ts. The cast from void* is unchecked: the target must
// be a ReviewArgs.
void bind_test(void* target, const Found& found) {
  static_cast<ReviewArgs*>(target)->test = parse_value(found, inputs::path_with_at_prefix);
}

// Serves as the short help of --code. The long help below repeats the wording with a full stop, so
// change both together.
constexpr const char* k_code_help =
    "A file containing code relevant to the Pact test under review. The code may contain the "
    "implementation of the API client, or data models associated with the interaction, or "
    "anything else which may be relevant";

// The one row here that is required, and the one that names an environment variable.
const OptionRow k_test{
    .name = "test",
    .kind = Kind::Value,
    .value_name = "PACT_TESTS",
    .help = "Pact tests",
    .long_help = {"Pact tests.",
                  "Specify the Pact tests to be reviewed by Corvane AI. You can provide the test "
                  "content as a string or use the `@{path}` shorthand to read from a file. The "
                  "file path can be absolute or relative to the current working directory."},
    .env = system::env_names::k_pact_tests,
    .file = true,
    .required = true,
    .bind = bind_test};
// Each use of the flag adds to ReviewArgs::code, a vector, so "-c a.ts -c b.ts" gives two inputs.
// An empty vector is fine, as the row is not required.
const OptionRow k_code{
    .name = "code",
    .short_name = 'c',
    .kind = Kind::Repeated,
    .value_name = "CODE",
    .help = k_code_help,
    .long_help = {"A file containing code relevant to the Pact test under review. The code may "
                  "contain the implementation of the API client, or data models associated with "
                  "the interaction, or anything else which may be relevant.",
                  "This flag can be specified multiple times to include multiple files."},
    .file = true,
    .bind = bind<&ReviewArgs::code>};
// The shared formats, then the findings forms pipelines show, in the order of
// Format.
const std::initializer_list<grammar::Choice> k_formats = {
    {"human", "Human-readable format"},
    {"json", "JSON format"},
    {"toml", "TOML format"},
    {"sarif", "SARIF 2.1.0 log, for code scanning"},
    {"github", "GitHub Actions workflow commands, one warning per recommendation"},
};
// The binder stores the index of the chosen form, so k_formats must keep the order of Format:
// "sarif" is at index 3, the value of Format::Sarif. k_formats also has to stay defined above this
// row, which reads it while being initialised.
const OptionRow k_format = format_option(bind<&ReviewArgs::format>, grammar::Group::Own, k_formats);
// Setting this makes build_request run the Git and read-only checks and record the target file
// before anything is sent. Without that target the run never reaches the step that patches the
// file.
const OptionRow k_apply{
    .name = "apply",
    .help = "Automatically apply all generated recommendations to the test file",
    .long_help = {"Automatically apply all generated recommendations to the test file.",
                  "When this flag is enabled, Corvane AI will modify the file in-place by "
                  "applying all suggested changes."},
    .bind = bind<&ReviewArgs::apply>};
// Needs --apply because the diff is made in the apply step, which runs only when --apply has set a
// target; alone the flag would change nothing. That step returns false for a shown diff, so the
// recommendations still count as unapplied.
const OptionRow k_diff{
    .name = "diff",
    .help = "With --apply, print the rewrite as a unified diff instead of writing it",
    .long_help = {"With --apply, print the rewrite as a unified diff instead of writing it.",
                  "The review, the Git checks and the rewrite run as with --apply alone, but "
                  "nothing is written: the unified diff from the file to its rewritten text is "
                  "printed, coloured like the review's diffs on a terminal and as it is into a "
                  "file or pipe, and standard error says that nothing was written. With --format "
                  "json or toml the diff goes to standard error with "
                  "the other messages, so that standard output holds the document alone."},
    .needs = {"apply"},
    .bind = bind<&ReviewArgs::diff>};
// This flag and the next two reach check_file as one braced list of bools, in the order no_vcs,
// dirty, staged. Since they are matched by position, reordering them there would swap their
// meaning without a type error. They are read only when --apply is set.
const OptionRow k_allow_no_vcs{
    .name = "allow-no-vcs",
    .help = "Allows applying recommendations even if the file is not tracked by Git",
    .long_help = {"Allows applying recommendations even if the file is not tracked by Git.",
                  "By default, applying recommendations requires the file to be part of a Git "
                  "repository. Use this flag to override that check."},
    .bind = bind<&ReviewArgs::allow_no_vcs>};
// Kept apart from --allow-staged: each flag sets its own field, and neither implies the other
// here.
const OptionRow k_allow_dirty{
    .name = "allow-dirty",
    .help = "Allows applying recommendations even if the file has uncommitted changes",
    .long_help = {"Allows applying recommendations even if the file has uncommitted changes.",
                  "This bypasses the check that prevents modifications when there are local "
                  "changes not yet committed to Git."},
    .bind = bind<&ReviewArgs::allow_dirty>};
const OptionRow k_allow_staged{
    .name = "allow-staged",
    .help = "Allows applying recommendations even if there are staged changes",
    .long_help = {"Allows applying recommendations even if there are staged changes.",
                  "This allows changes to be applied even when there are pending updates staged "
                  "for commit in Git."},
    .bind = bind<&ReviewArgs::allow_staged>};
// The names are given as suggestions, not as choices, and the field is a plain optional string.
// When set, it replaces the language that came with the test file, even if one was inferred from
// the extension.
const OptionRow k_language{
    .name = "language",
    .short_name = 'l',
    .kind = Kind::Value,
    .value_name = "LANGUAGE",
    .help = "Language of the Pact tests",
    .long_help = {"Language of the Pact tests",
                  "The language of the Pact test file. The language will be inferred from file "
                  "extension or by inspecting the files' contents; but if neither is possible, "
                  "this field can be used to override the language.",
                  "Currently supported languages are: Java, TypeScript, Golang, Dotnet, Kotlin, "
                  "Swift, and PHP."},
    .suggest = language_names,
    .bind = bind<&ReviewArgs::language>};
// The run returns once the request is printed, before a client is made, so --format and
// --fail-on-findings have no effect on it. An unreadable file or a refused Git check still throws,
// as build_request comes first.
const OptionRow k_dry_run{
    .name = "dry-run",
    .help = "Print the review request instead of sending it",
    .long_help = {"Print the review request instead of sending it.",
                  "The request is built and checked as a real run would (with --apply, the Git "
                  "checks run too) and printed as JSON; nothing is sent and no credits are "
                  "spent."},
    .bind = bind<&ReviewArgs::dry_run>};
// Status 3 needs at least one recommendation and an apply step that did not return true. With two
// recommendations, a plain run and one with --apply --diff both report findings, while --apply
// that wrote the file does not.
const OptionRow k_fail_on_findings{
    .name = "fail-on-findings",
    .help = "Exit with status 3 when a recommendation was found and not applied",
    .long_help = {"Exit with status 3 when a recommendation was found and not applied.",
                  "For pipelines that gate on the review: the recommendations are printed as "
                  "usual, then the command exits with 3 if there was at least one that the file "
                  "does not hold now. Recommendations that --apply wrote into the file do not "
                  "count; with --apply --diff none is written, so all of them count. With no "
                  "recommendations, and with --dry-run, which reviews nothing, it exits with 0. "
                  "A failure still exits with 1 and a usage error with 2."},
    .bind = bind<&ReviewArgs::fail_on_findings>};

}  // namespace

// A const object is local to its source file by default; the extern declaration in review.hpp is
// what lets other files refer to this one. It stores addresses of the rows, which live as long as
// the program does.
const grammar::CommandRow k_command{
    .name = "review",
    .about = "Pact Review",
    .long_about = {"Pact Review", "Review one or more pacts using Corvane AI (currently in beta)."},
    .options = {&k_test, &k_code, &k_format, &k_apply, &k_diff, &k_allow_no_vcs, &k_allow_dirty,
                &k_allow_staged, &k_language, &k_dry_run, &k_fail_on_findings}};

// The result of chosen is dereferenced without a test, so call this only for matches in which
// k_command was the chosen command.
ReviewArgs arguments(const grammar::Matches& matches) {
  return collect<ReviewArgs>(*matches.chosen(k_command));
}

}  // namespace corvane_ai::commands::review
