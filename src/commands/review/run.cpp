#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/review/findings.hpp"
#include "commands/review/output.hpp"
#include "commands/review/review.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "service/models.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "terminal/progress_spinner.hpp"
#include "text/unified_diff.hpp"
#include "text/utf8.hpp"
#include "vcs/git_checks.hpp"

namespace corvane_ai::commands::review {

namespace {

namespace fs = std::filesystem;
using service::models::FileInput;
using service::models::RefineInput;
using service::models::RefineOutput;

constexpr std::string_view k_target = "corvane_ai::commands::review";

// The file --apply rewrites, as the checks found it: whatever is put at its
// path or at the path given later is not written.
struct Target {
  fs::path path;
  std::optional<system::FileIdentity> identity;
};

struct Request {
  RefineInput input;
  std::optional<Target> target;
};

Request build_request(const ReviewArgs& args) {
  Request request;
  auto& input = request.input;
  // The cause names the file: "tests/a.ts: No such file or directory".
  input.pact_tests = with_context("Failed to read `pact_tests` file input", [&] {
    try {
      return inputs::file_input_from_path(args.test);
    } catch (const Error& error) {
      throw error.prefixed(system::display_path(args.test) + ": ");
    }
  });
  if (args.language) input.pact_tests.language = *args.language;
  if (args.apply) {
    // Refused before anything is sent, so a refusal costs no credits.
    auto path = vcs::git_checks::check_file(
        args.test, {args.allow_no_vcs, args.allow_dirty, args.allow_staged});
    // Replaced by a new file, it would lose its protection.
    if (auto remedy = system::how_to_make_writable(path)) {
      throw Error(fmt::format("File {} is read-only and is not rewritten; nothing was sent",
                              system::display_path(path)))
          .with_hint(*remedy + " to let --apply rewrite it");
    }
    request.target = Target{path, system::identity_of(path)};
  }
  input.code = inputs::readable_file_inputs(args.code);
  return request;
}

// Where the review's text goes: standard output, unless a document for
// programs (--format json or toml) holds it alone and a person is told the
// rest on standard error.
struct Reader {
  terminal::Sink& sink;
  terminal::Printer printer;
};

// Refuses a file that is no longer the one reviewed: the rewrite was made
// from the text sent, and would undo what changed since.
void check_unchanged(const Target& target, const FileInput& reviewed, const std::string& failed) {
  const auto& path = target.path;
  auto same = system::identity_of(path) == target.identity &&
              with_context(failed, [&] { return inputs::read_text_file(path); }) == reviewed.body;
  if (!same) {
    throw Error(
        fmt::format("File {} changed since it was reviewed; the recommendations were not applied",
                    system::display_path(path)));
  }
}

// The rewrite as a unified diff from the file. A person sees it as the
// review's diffs are shown; a pipe or file gets it as it is, as a program
// reading a diff expects.
void show_rewrite(const FileInput& reviewed, const Target& target, const std::string& rewritten,
                  const Reader& reader, const Context& ctx) {
  // Named as Git names it, from the working directory.
  auto name = reviewed.filename
                  ? system::generic_utf8_path(system::path_from_utf8(*reviewed.filename))
                  : system::display_path(target.path);
  auto diff = text::unified_diff(reviewed.body, rewritten, "a/" + name, "b/" + name);
  if (reader.sink.terminal() || reader.sink.color()) {
    reader.printer.write(diff_text(diff, uses_color(ctx.config)));
  } else if (!reader.printer.quiet()) {
    reader.sink.write(diff);
  }
  ctx.notices().print("Nothing was written: without --diff, --apply rewrites {}\n",
                      text::terminal_safe_line(system::display_path(target.path)));
}

// Has the service rewrite the reviewed file with every recommendation, and
// writes the result over it unless the file changed while it was reviewed;
// with --diff shows it instead. Whether the file now holds every
// recommendation.
bool apply(const ReviewArgs& args, const Target& target, const FileInput& reviewed,
           const RefineOutput& output, const Reader& reader, const Context& ctx) {
  if (output.recommendations.empty()) {
    reader.printer.write("There are no recommendations to apply.\n");
    return true;
  }
  if (!args.diff) reader.printer.write("\U0001F4E6 Attempting to apply all recommendations...\n");
  auto patched = ctx.client().patch({reviewed, output});
  const auto& path = target.path;
  if (args.diff) {
    check_unchanged(target, reviewed, "Failed to read " + system::display_path(path));
    show_rewrite(reviewed, target, patched.body, reader, ctx);
    return false;
  }
  const auto failed = "Failed to apply recommendations to " + system::display_path(path);
  // No other writer of the file can come between the check and the write.
  auto replacement =
      with_context(failed, [&] { return system::FileReplacement(path, ctx.lock_wait()); });
  check_unchanged(target, reviewed, failed);
  with_context(failed, [&] { replacement.commit(patched.body); });
  reader.printer.write("\u2705 Successfully applied all the above recommendations.\n");
  return true;
}

}  // namespace

Outcome run(const ReviewArgs& args, const Context& ctx) {
  logging::Span span(logging::Level::Info, k_target, "review");
  CORVANE_DEBUG(k_target, "Running review command");
  CORVANE_WARN(k_target, "{}", k_beta_warning);

  auto printer = ctx.printer();
  // With every format but human standard output holds the document alone,
  // so that a program can read it: everything said to a person goes to
  // standard error, and --quiet silences it there too.
  const bool document = args.format != Format::Human;
  auto notices = document ? ctx.notices() : printer;
  const Reader reader{document ? ctx.err : ctx.out, notices};
  // A dry run prints nothing but the request, so that it can be read as JSON.
  if (!args.dry_run) notices.write(k_language_notice);

  auto [input, target] = build_request(args);
  if (args.dry_run) {
    printer.write(dry_run_text(input));
    return Outcome::Done;
  }

  // Found before anything is sent: a repository that cannot be opened costs
  // no credits.
  auto file = locates_findings(args.format) ? finding_file(args.test, input.pact_tests.filename)
                                            : FindingFile{};
  auto client = ctx.client();
  auto output = [&] {
    terminal::SpinnerScope spinner(terminal::spinner_visibility(ctx.config.settings), ctx.err);
    return client.review(input);
  }();

  // Both made before either is written: a failure prints neither.
  bool color = uses_color(ctx.config);
  auto heading = heading_text(output, color);
  auto body = document_text(output, args.format, color, file);
  notices.write(heading);
  printer.write(body);
  bool applied = target && apply(args, *target, input.pact_tests, output, reader, ctx);
  notices.write(feedback_notice());
  bool findings = !output.recommendations.empty() && !applied;
  return args.fail_on_findings && findings ? Outcome::Findings : Outcome::Done;
}

}  // namespace corvane_ai::commands::review
