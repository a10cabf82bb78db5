#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/review/output.hpp"
#include "commands/review/review.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "service/models.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "terminal/progress_spinner.hpp"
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

// Has the service rewrite the reviewed file with every recommendation, and
// writes the result over it unless the file changed while it was reviewed.
void apply(const Target& target, const FileInput& reviewed, const RefineOutput& output,
           const terminal::Printer& printer, const Context& ctx) {
  if (output.recommendations.empty()) {
    printer.write("There are no recommendations to apply.\n");
    return;
  }
  printer.write("\U0001F4E6 Attempting to apply all recommendations...\n");
  const auto& path = target.path;
  auto patched = ctx.client().patch({reviewed, output});

  const auto failed = "Failed to apply recommendations to " + system::display_path(path);
  // No other writer of the file can come between the check and the write.
  auto replacement =
      with_context(failed, [&] { return system::FileReplacement(path, ctx.lock_wait()); });
  auto same = system::identity_of(path) == target.identity &&
              with_context(failed, [&] { return inputs::read_text_file(path); }) == reviewed.body;
  if (!same) {
    throw Error(
        fmt::format("File {} changed since it was reviewed; the recommendations were not applied",
                    system::display_path(path)));
  }
  with_context(failed, [&] { replacement.commit(patched.body); });
  printer.write("\u2705 Successfully applied all the above recommendations.\n");
}

}  // namespace

void run(const ReviewArgs& args, const Context& ctx) {
  logging::Span span(logging::Level::Info, k_target, "review");
  CORVANE_DEBUG(k_target, "Running review command");
  CORVANE_WARN(k_target, "{}", k_beta_warning);

  auto printer = ctx.printer();
  // With --format json or toml standard output holds the document alone, so
  // that a program can read it: everything said to a person goes to
  // standard error, and --quiet silences it there too.
  const bool document = args.format != OutputFormat::Human;
  auto notices = document ? ctx.notices() : printer;
  // A dry run prints nothing but the request, so that it can be read as JSON.
  if (!args.dry_run) notices.write(k_language_notice);

  auto [input, target] = build_request(args);
  if (args.dry_run) {
    printer.write(dry_run_text(input));
    return;
  }

  auto client = ctx.client();
  auto output = [&] {
    terminal::SpinnerScope spinner(terminal::spinner_visibility(ctx.config.settings), ctx.err);
    return client.review(input);
  }();

  // Both made before either is written: a failure prints neither.
  bool color = uses_color(ctx.config);
  auto heading = heading_text(output, color);
  auto body = document_text(output, args.format, color);
  notices.write(heading);
  printer.write(body);
  if (target) apply(*target, input.pact_tests, output, notices, ctx);
  notices.write(feedback_notice());
}

}  // namespace corvane_ai::commands::review
