/*
 * Decides whether a record passes, renders it and hands it to the sink, or to a capture on the
 * current thread. Callers first meet the atomic floor, a cheap number that rules out levels
 * nothing wants, then the full filter of the thread's capture or else of the subscriber. `init`
 * and the captures recompute the floor when they change which filters are in force. Span depth is
 * kept per thread and only indents tree output.
 */
#include "logging/logging.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "logging/capture.hpp"
#include "logging/filter.hpp"
#include "logging/render.hpp"

namespace corvane_ai::logging {

namespace {

// One above Level::Error (5 against 4), so the floor test in `enabled` fails for every level.
constexpr int k_nothing_passes = static_cast<int>(LevelFilter::Off);

struct Subscriber {
  terminal::Sink* err;
  Filter filter;
  bool tree = false;
  bool color = false;
  std::chrono::steady_clock::time_point start;
};

// Installed once and deliberately never freed: threads that outlive main may
// still log while the process exits.
std::atomic<const Subscriber*> g_subscriber{nullptr};

thread_local int t_depth = 0;
thread_local Capture* t_capture = nullptr;

int floor_of(const Filter& filter) { return static_cast<int>(filter.max_level()); }

// With a subscriber at Debug (1) and a capture at Trace (0) the floor becomes 0; when the capture
// ends it is worked out again as 1.
void refresh_floor() {
  int floor = k_nothing_passes;
  if (const auto* subscriber = g_subscriber.load(std::memory_order_acquire)) {
    floor = floor_of(subscriber->filter);
  }
  // Captures are rare and short-lived; while one lives, let its levels reach
  // the full check on every thread.
  if (t_capture != nullptr) floor = std::min(floor, floor_of(t_capture->filter()));
  detail::g_floor.store(floor, std::memory_order_relaxed);
}

void render_and_write(const Subscriber& subscriber, const TreeEntry& entry) {
  thread_local std::string buffer;
  buffer.clear();
  if (subscriber.tree) {
    render_tree(buffer, entry, subscriber.color);
  } else {
    render_line(buffer, entry.level, entry.text, *entry.fields, subscriber.color);
  }
  // Logging never fails a command: the sink ignores failures.
  subscriber.err->write(buffer);
}

// The entry only borrows `fields` and the views, so it must be rendered before the caller's
// arguments go away.
TreeEntry entry_for(const Subscriber& subscriber, Level level, std::string_view target,
                    std::string_view text, const std::vector<Field>& fields, bool is_span) {
  return {.elapsed = std::chrono::steady_clock::now() - subscriber.start,
          .depth = t_depth,
          .level = level,
          .target = target,
          .text = text,
          .fields = &fields,
          .is_span = is_span};
}

}  // namespace

namespace detail {

std::atomic<int> g_floor{k_nothing_passes};

bool filter_allows(Level level, std::string_view target) {
  // A capture replaces the subscriber's filter on its thread, so records it refuses are dropped
  // rather than passed on.
  if (t_capture != nullptr) return t_capture->filter().allows(level, target);
  const auto* subscriber = g_subscriber.load(std::memory_order_acquire);
  return subscriber != nullptr && subscriber->filter.allows(level, target);
}

}  // namespace detail

void init(std::uint8_t verbose, const system::Environment& env, terminal::Sink& err) {
  auto filter = filter_for(verbose, env.get(system::env_names::k_log));
  auto* subscriber = new Subscriber{.err = &err,
                                    .filter = std::move(filter),
                                    .tree = verbose >= 2,
                                    // The tree layout colours for a terminal only; the line layout
                                    // follows the colour rule.
                                    .color = verbose >= 2 ? err.terminal() : err.color(),
                                    .start = std::chrono::steady_clock::now()};
  const Subscriber* none = nullptr;
  // The exchange succeeds only while the pointer is null, and it publishes a fully built
  // subscriber to the acquire loads elsewhere.
  if (!g_subscriber.compare_exchange_strong(none, subscriber)) {
    std::fputs("failed to set global default subscriber\n", stderr);
    std::abort();
  }
  refresh_floor();
}

void emit(Level level, std::string_view target, std::string_view message,
          const std::vector<Field>& fields) {
  if (!enabled(level, target)) return;
  if (t_capture != nullptr) {
    t_capture->add(level, message, fields);
    return;
  }
  // Not null here: without a capture, `enabled` returns true only when a subscriber is installed.
  const auto& subscriber = *g_subscriber.load(std::memory_order_acquire);
  render_and_write(subscriber, entry_for(subscriber, level, target, message, fields, false));
}

Span::Span(Level level, std::string_view target, std::string_view name,
           const std::vector<Field>& fields) {
  if (!enabled(level, target)) return;
  m_entered = true;
  // Only the tree layout draws spans; the line layout and captures skip them.
  if (t_capture == nullptr) {
    const auto& subscriber = *g_subscriber.load(std::memory_order_acquire);
    if (subscriber.tree) {
      render_and_write(subscriber, entry_for(subscriber, level, target, name, fields, true));
    }
  }
  // Raised after the span's own line is written, so that line sits at the outer depth and only
  // what follows is indented.
  ++t_depth;
}

Span::~Span() {
  // A span the filter refused never raised the depth, so it must not lower it.
  if (m_entered) --t_depth;
}

// Captures nest like a stack through `m_outer`, so they must end in reverse order on the thread
// that made them. Invalid directives throw before `t_capture` changes, which leaves the outer
// capture in force.
Capture::Capture(std::string_view directives)
    : m_filter(Filter::parse(directives)), m_outer(t_capture) {
  t_capture = this;
  refresh_floor();
}

void Capture::add(Level level, std::string_view message, const std::vector<Field>& fields) {
  render_line(m_text, level, message, fields, false);
}

Capture::~Capture() {
  t_capture = m_outer;
  refresh_floor();
}

}  // namespace corvane_ai::logging
