/*
 * Generates tests for many operations of one OpenAPI document. plan() compares each selected
 * operation with the folder's manifest and marks the ones that need a job; run_batch() then either
 * prints that plan or starts one thread per job, waiting for a free slot before each. The calling
 * thread alone starts jobs and checks the credit budget, while workers call the service in
 * parallel and take turns writing a test and its manifest entry under one mutex. Progress has a
 * mutex of its own for the counters and the status line. Threads are joined before the totals are
 * read.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "commands/generate/batch_files.hpp"
#include "commands/generate/generate.hpp"
#include "config/source.hpp"
#include "documents/endpoint.hpp"
#include "documents/operations.hpp"
#include "documents/prune.hpp"
#include "error.hpp"
#include "logging/logging.hpp"
#include "system/atomic_file.hpp"
#include "system/paths.hpp"
#include "system/signal_cleanup.hpp"
#include "terminal/progress_spinner.hpp"
#include "text/duration.hpp"
#include "text/sha256.hpp"
#include "text/utf8.hpp"

// A batch: one generation job per selected operation, a bounded number at
// once, each test written whole into its own file as its job ends, and the
// manifest rewritten after each so that an interrupted run leaves it true.
namespace corvane_ai::commands::generate {

namespace {

namespace models = service::models;
using Clock = std::chrono::steady_clock;

constexpr std::string_view k_log_target = "corvane_ai::commands::generate";

struct Planned {
  documents::Operation operation;
  // The manifest entry this run would record. Its file hash is filled in only when the job has its
  // code.
  ManifestEntry wanted;
  FileState state = FileState::New;
  std::string document;  // what the job is sent of the OpenAPI document
  models::EndpointMatcher matcher;
  bool job = false;
};

std::string hash_or_empty(const std::optional<std::string>& text) {
  return text ? text::sha256_hex(*text) : "";
}

std::string upper(std::string text) {
  // toupper() is undefined for negative values, so each char goes through unsigned char first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string describe(const documents::Operation& operation) {
  return upper(operation.method) + " " + operation.path;
}

// The operation alone: its path and method, with the status codes the user
// asked for.
models::EndpointMatcher narrowed(const documents::Operation& operation,
                                 const models::EndpointMatcher& selecting) {
  // The method is written in upper case and the operation id left out, so path and method alone
  // identify the operation.
  return {.path = operation.path,
          .methods = std::vector<std::string>{upper(operation.method)},
          .status_codes = selecting.status_codes,
          .operation_id = std::nullopt};
}

// Works out, without writing anything, what each selected operation needs. Names are chosen for
// the whole selection at once, and files[i] belongs to chosen[i].
std::vector<Planned> plan(const GenerateArgs& args, const Context& ctx, const std::string& document,
                          const std::vector<documents::Operation>& operations,
                          const Manifest& manifest) {
  auto name = document_name(*args.openapi);
  std::vector<models::EndpointMatcher> matchers;
  for (const auto& endpoint : args.endpoints) {
    matchers.push_back(documents::endpoint_matcher_from_text(endpoint));
  }
  auto chosen = documents::selected(operations, matchers);
  if (chosen.empty()) {
    throw no_operation(operations, matchers.front(), name,
                       fmt::format("{}", fmt::join(args.endpoints, ", ")));
  }
  const auto& language = *args.language;
  auto files = test_file_names(chosen, language);
  auto template_ = test_template(args, ctx);
  auto wanted_instructions = instructions(args, ctx);
  std::vector<Planned> planned;
  documents::DocumentPruner pruner(document);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    Planned item{.operation = chosen[i]};
    // The hash below covers only the pruned part, even when --no-prune sends the whole document. A
    // change elsewhere in the document therefore does not make this operation's test look
    // outdated.
    auto pruned = pruner.pruned(chosen[i]);
    item.wanted = {
        .file = files[i],
        .operation = chosen[i],
        .operation_hash = text::sha256_hex(pruned),
        .language = language,
        .instructions_hash = hash_or_empty(wanted_instructions),
        .template_hash = hash_or_empty(template_ ? std::optional(template_->body) : std::nullopt)};
    // The hash is already taken, so the pruned text can be moved from here.
    item.document = args.no_prune ? document : std::move(pruned);
    // The first endpoint that selects the operation decides its status codes; later ones that also
    // match add nothing.
    for (const auto& matcher : matchers) {
      if (documents::selects(matcher, chosen[i])) {
        item.matcher = narrowed(chosen[i], matcher);
        break;
      }
    }
    item.state = state_of(manifest, *args.out_dir, item.wanted);
    // Files that are up to date or edited by hand get no job unless --force is given.
    item.job = args.force || item.state == FileState::New || item.state == FileState::Changed;
    planned.push_back(std::move(item));
  }
  return planned;
}

bool has_credentials(const config::Config& config) {
  return config.broker && config.broker->base_url && config.broker->auth;
}

std::int64_t credits_remaining(const models::Entitlements& entitlements) {
  return entitlements.organization_entitlements.ai_credits.remaining;
}

std::uint64_t credits_used(const models::Entitlements& entitlements) {
  return entitlements.organization_entitlements.ai_credits.used;
}

void print_plan(const std::vector<Planned>& planned, const Context& ctx) {
  auto printer = ctx.printer();
  std::size_t width = 0;
  // The widest operation is measured first so that the file names line up in one column.
  for (const auto& item : planned) width = std::max(width, describe(item.operation).size());
  std::size_t jobs = 0;
  for (const auto& item : planned) {
    printer.print("{:<15} {:<{}}  {}\n", generate::describe(item.state), describe(item.operation),
                  width, item.wanted.file);
    if (item.job) ++jobs;
  }
  printer.print("{} {} to run\n", jobs, jobs == 1 ? "job" : "jobs");
  // The plan needs no service, so without credentials it just ends here; a failed request below is
  // only a warning for the same reason.
  if (!has_credentials(ctx.config)) return;
  try {
    auto entitlements = ctx.client().entitlements();
    printer.print("{} credits remaining\n", credits_remaining(entitlements));
  } catch (const Error& error) {
    config::warn(ctx.err, "Could not read the credits remaining: " + error.message());
  }
}

// A failed job's line and its hints, which name the URL that failed: made
// safe for a terminal, as they carry the service's words.
std::string failure_report(const std::string& file, const std::exception& error) {
  // The causes are joined into one line before escaping, so a line break inside a message cannot
  // split the report.
  auto report = "failed " + text::terminal_safe_line(file) + ": " +
                text::terminal_safe_line(fmt::format("{}", fmt::join(chain_of(error), ": "))) +
                "\n";
  for (const auto& hint : hints_of(error)) {
    report += "hint: " + text::terminal_safe_line(hint) + "\n";
  }
  return report;
}

// What the run has done so far, shared by the jobs and told on standard error.
class Progress {
 public:
  // `total` counts the jobs and `skipped` the operations without one. The status line is drawn
  // only if the settings show spinners and standard error is a terminal.
  Progress(const Context& ctx, std::size_t total, std::size_t skipped)
      : m_ctx(ctx),
        m_total(total),
        m_skipped(skipped),
        m_line(terminal::spinner_visibility(ctx.config.settings) ==
                   terminal::SpinnerVisibility::Shown &&
               ctx.err.terminal()),
        m_started(Clock::now()) {}

  void started() {
    std::lock_guard lock(m_mutex);
    ++m_running;
    draw();
  }
  // `report` is the job's line, told where no progress line counts the jobs;
  // a failure's always, above the progress line, even when quiet.
  void finished(const std::string& report, bool failed) {
    std::lock_guard lock(m_mutex);
    --m_running;
    ++(failed ? m_failed : m_done);
    if (failed) {
      // The status line is cleared before the report is written and drawn again after it, so the
      // two do not run together.
      if (m_line) terminal::clear_status_line(m_ctx.err);
      m_ctx.err.write(report);
    } else if (!m_line) {
      m_ctx.notices().write(report);
    }
    draw();
  }
  void end() {
    std::lock_guard lock(m_mutex);
    if (m_line) terminal::clear_status_line(m_ctx.err);
  }
  // Read without the lock, as is done(): call them only after the worker threads have been joined.
  std::size_t failed() const { return m_failed; }
  std::size_t done() const { return m_done; }

 private:
  // The caller must hold the mutex, as the counters and the terminal are both shared.
  void draw() {
    if (!m_line) return;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_started);
    terminal::draw_status_line(
        m_ctx.err, fmt::format("{}/{} done, {} running, {} failed, {} skipped, {}", m_done, m_total,
                               m_running, m_failed, m_skipped, text::duration_text(elapsed)));
  }

  const Context& m_ctx;
  std::size_t m_total;
  std::size_t m_skipped;
  bool m_line;
  Clock::time_point m_started;
  std::mutex m_mutex;
  std::size_t m_running = 0;
  std::size_t m_done = 0;
  std::size_t m_failed = 0;
};

}  // namespace

void run_batch(const GenerateArgs& args, const Context& ctx) {
  const auto& folder = *args.out_dir;
  auto manifest = Manifest::read(folder);
  auto document = read_openapi(*args.openapi, ctx);
  auto operations = documents::operations_of(document, document_name(*args.openapi));
  auto planned = plan(args, ctx, document, operations, manifest);
  // The folder's other files of this run's language: their operation left
  // the document, is not selected, or is written under another name now.
  for (const auto& entry : manifest.entries()) {
    // Tests in another language are left out, since this run could not have replaced them.
    if (entry.language != *args.language) continue;
    // An operation is its path and method; its id may change.
    auto at = [&](const documents::Operation& operation) {
      return operation.path == entry.operation.path && operation.method == entry.operation.method;
    };
    auto now = std::find_if(planned.begin(), planned.end(),
                            [&](const Planned& item) { return at(item.operation); });
    std::string what;
    if (std::none_of(operations.begin(), operations.end(), at)) {
      what = document_name(*args.openapi) + " no longer has it";
    } else if (now == planned.end()) {
      what = "this run does not select it";
    } else if (now->wanted.file != entry.file) {
      what = "its test is now " + now->wanted.file;
    } else {
      // The entry still matches a planned file, so there is nothing to tell. The other cases only
      // warn: neither the old file nor its entry is removed.
      continue;
    }
    config::warn(ctx.err, fmt::format("{} was generated for {}; {}", entry.file,
                                      describe(entry.operation), what));
  }
  // Returns before the folder is created or a job is started, but after the warnings above.
  if (args.plan) return print_plan(planned, ctx);

  // Points into `planned`, which must not grow or be reordered from here on.
  std::vector<Planned*> jobs;
  std::size_t kept = 0;
  for (auto& item : planned) {
    if (item.job) {
      jobs.push_back(&item);
    } else if (item.state == FileState::EditedByHand) {
      ++kept;
      config::warn(ctx.err, fmt::format("{} was edited by hand: kept; --force regenerates it",
                                        system::display_path(folder / item.wanted.file)));
    }
  }
  // With 10 planned, 6 jobs and 1 kept file, 3 are up to date. Jobs and kept files never overlap,
  // so the subtraction cannot go below zero.
  std::size_t up_to_date = planned.size() - jobs.size() - kept;
  // Stays empty when there are no jobs; the summary then says nothing of credits and the service
  // is not asked.
  std::optional<std::uint64_t> used_at_start;
  // The option on the command line wins over the configured limit; with neither, there is no
  // budget.
  auto budget = args.max_credits;
  if (!budget && ctx.config.corvane && ctx.config.corvane->ai) {
    budget = ctx.config.corvane->ai->max_credits;
  }
  std::vector<std::string> unstarted;
  Progress progress(ctx, jobs.size(), planned.size() - jobs.size());
  if (!jobs.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      throw Error(
          fmt::format("Could not create {}: {}", system::display_path(folder), error.message()));
    }
    auto entitlements = ctx.client().entitlements();
    used_at_start = credits_used(entitlements);
    auto remaining = credits_remaining(entitlements);
    // Checked before the first job, so a batch that clearly cannot finish spends nothing.
    if (static_cast<std::int64_t>(jobs.size()) > remaining) {
      throw Error(fmt::format("The batch needs {} jobs, at least a credit each, and {} credits "
                              "remain: nothing was generated",
                              jobs.size(), remaining))
          .with_hint("--plan lists the jobs; narrow --endpoint to run fewer");
    }
    std::mutex mutex;
    std::condition_variable slot_free;
    std::size_t running = 0;
    std::vector<std::thread> threads;
    auto wait = ctx.lock_wait();
    for (std::size_t next = 0; next < jobs.size(); ++next) {
      std::unique_lock lock(mutex);
      // Holds the next job back until fewer than `args.jobs` are running, so that number must be
      // at least 1.
      slot_free.wait(lock, [&] { return running < args.jobs; });
      if (budget) {
        // The lock is let go during the request so that finishing workers can write their files
        // meanwhile.
        lock.unlock();
        auto spent = credits_used(ctx.client().entitlements()) - *used_at_start;
        lock.lock();
        // Each running job is counted as one credit not yet spent. With a budget of 5, 100 used at
        // the start, 103 now and 2 running, 3 + 2 reaches 5 and no more are started; the running
        // ones still finish.
        if (spent + running >= *budget) {
          for (auto rest = next; rest < jobs.size(); ++rest) {
            unstarted.push_back(jobs[rest]->wanted.file);
          }
          break;
        }
      }
      // Counted here rather than in the thread, so the next turn of the loop already sees the slot
      // as taken.
      ++running;
      lock.unlock();
      auto& item = *jobs[next];
      models::GenerationInput input;
      input.language = args.language;
      input.code = inputs::readable_file_inputs(args.code);
      CORVANE_DEBUG(k_log_target, "{} sends {} bytes of the document", describe(item.operation),
                    item.document.size());
      input.openapi = models::OpenApiInput{item.document, item.matcher};
      input.test_template = test_template(args, ctx);
      input.additional_instructions = instructions(args, ctx);
      progress.started();
      // The thread owns its client and input, and `mutable` lets it move the input on. The rest is
      // captured by reference and stays alive until the join below.
      threads.emplace_back([&, client = ctx.client(), input = std::move(input)]() mutable {
        auto shown = system::display_path(folder / item.wanted.file);
        std::string report;
        bool failed = false;
        try {
          auto output = client.generate(std::move(input));
          auto entry = item.wanted;
          entry.file_hash = text::sha256_hex(output.code);
          // Ctrl-C waits for the test and its record to agree.
          system::Uninterrupted whole;
          // Taken only after the slow request, so jobs overlap while generating but write one at a
          // time; the manifest is shared by all of them. The test is written before its entry, and
          // a failed write leaves no entry for it.
          std::lock_guard lock(mutex);
          write_in_folder(folder / item.wanted.file, output.code, wait);
          manifest.put(std::move(entry));
          manifest.write(folder, wait);
          report = written_line(shown, output, args.language);
        } catch (const std::exception& error) {
          failed = true;
          report = failure_report(shown, error);
        }
        // Reported before the slot is freed, so the progress line does not show more jobs running
        // than allowed.
        progress.finished(report, failed);
        // The earlier lock ended with the try block; taking it again while still held would
        // deadlock, as the mutex is not recursive.
        std::lock_guard lock(mutex);
        --running;
        slot_free.notify_one();
      });
    }
    // The threads use the mutex, the condition variable and the manifest, so they must end before
    // this block does.
    for (auto& thread : threads) thread.join();
  }
  progress.end();
  std::string credits;
  if (used_at_start) {
    // The tests are already written by now, so a failed request only drops this part of the
    // summary.
    try {
      credits = fmt::format("; {} credits used",
                            credits_used(ctx.client().entitlements()) - *used_at_start);
    } catch (const Error&) {
    }
  }
  ctx.notices().print("{} written, {} up to date, {} kept, {} failed{} into {}\n", progress.done(),
                      up_to_date, kept, progress.failed(), credits,
                      text::terminal_safe_line(system::display_path(folder)));
  // Comes after the summary, so the user sees what was written before the error. Only the budget
  // check fills this list, so `budget` holds a value here. A stopped batch is reported in place of
  // failed jobs, whose own lines have been printed already.
  if (!unstarted.empty()) {
    throw Error(fmt::format("The credit budget of {} stopped the batch; not generated: {}", *budget,
                            fmt::join(unstarted, ", ")));
  }
  if (progress.failed() > 0) {
    throw Error(fmt::format("{} of {} jobs failed", progress.failed(), jobs.size()));
  }
}

}  // namespace corvane_ai::commands::generate
