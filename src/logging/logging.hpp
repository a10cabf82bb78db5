#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "system/environment.hpp"
#include "terminal/sink.hpp"

namespace corvane_ai::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

// A named value attached to a record, already in its display form (see
// `text_field` for text values, which are shown quoted).
struct Field {
  std::string name;
  std::string value;
};

Field text_field(std::string name, std::string_view value);

// Installs the process-wide filter and renderer from the verbose count and the
// CORVANE_AI_LOG variable of `env`; records go to `err`, which must outlive
// every thread that logs. Throws an Error when the variable's directives are
// invalid. Called once, before anything logs; a second call stops the process.
void init(std::uint8_t verbose, const system::Environment& env, terminal::Sink& err);

namespace detail {
// The least severe level that any installed directive lets through, as an
// integer of Level; one past Error when nothing passes.
extern std::atomic<int> g_floor;
bool filter_allows(Level level, std::string_view target);
}  // namespace detail

// Whether a record at `level` for `target` would pass the filter; checked
// before a message is formatted, and cheap for levels nothing lets through.
inline bool enabled(Level level, std::string_view target) {
  return static_cast<int>(level) >= detail::g_floor.load(std::memory_order_relaxed) &&
         detail::filter_allows(level, target);
}

// Writes a record if it passes the filter. The record is rendered whole and
// written at once, so records from different threads never interleave.
void emit(Level level, std::string_view target, std::string_view message,
          const std::vector<Field>& fields = {});

// A scope that records on the same thread nest in while it lives.
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name,
       const std::vector<Field>& fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  bool m_entered = false;
};

}  // namespace corvane_ai::logging

#define CORVANE_LOG(level, target, ...)                                       \
  do {                                                                        \
    if (::corvane_ai::logging::enabled(level, target)) {                      \
      ::corvane_ai::logging::emit(level, target, ::fmt::format(__VA_ARGS__)); \
    }                                                                         \
  } while (0)
#define CORVANE_TRACE(target, ...) \
  CORVANE_LOG(::corvane_ai::logging::Level::Trace, target, __VA_ARGS__)
#define CORVANE_DEBUG(target, ...) \
  CORVANE_LOG(::corvane_ai::logging::Level::Debug, target, __VA_ARGS__)
#define CORVANE_INFO(target, ...) \
  CORVANE_LOG(::corvane_ai::logging::Level::Info, target, __VA_ARGS__)
#define CORVANE_WARN(target, ...) \
  CORVANE_LOG(::corvane_ai::logging::Level::Warn, target, __VA_ARGS__)
#define CORVANE_ERROR(target, ...) \
  CORVANE_LOG(::corvane_ai::logging::Level::Error, target, __VA_ARGS__)
