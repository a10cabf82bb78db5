#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_ai::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

// A named value attached to a record, already in its display form
// (text values quoted).
struct Field {
  std::string name;
  std::string value;
};

// Installs the process-wide filter and renderer from the verbose count and the
// CORVANE_AI_LOG variable. Throws an Error when the variable's directives are
// invalid. Called once, before anything logs.
void init(std::uint8_t verbose);

// Whether a record at `level` for `target` would pass the filter; checked
// before a message is formatted.
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string message,
          std::vector<Field> fields = {});

// A scope that records nest in while it lives.
class Span {
 public:
  Span(Level level, std::string_view target, std::string name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  bool m_entered = false;
};

}  // namespace corvane_ai::logging

#define CORVANE_LOG(level, target, ...)                                                  \
  do {                                                                                   \
    if (::corvane_ai::logging::enabled(level, target)) {                                 \
      ::corvane_ai::logging::emit(level, target, ::fmt::format(__VA_ARGS__));            \
    }                                                                                    \
  } while (0)
#define CORVANE_TRACE(target, ...) CORVANE_LOG(::corvane_ai::logging::Level::Trace, target, __VA_ARGS__)
#define CORVANE_DEBUG(target, ...) CORVANE_LOG(::corvane_ai::logging::Level::Debug, target, __VA_ARGS__)
#define CORVANE_INFO(target, ...) CORVANE_LOG(::corvane_ai::logging::Level::Info, target, __VA_ARGS__)
#define CORVANE_WARN(target, ...) CORVANE_LOG(::corvane_ai::logging::Level::Warn, target, __VA_ARGS__)
#define CORVANE_ERROR(target, ...) CORVANE_LOG(::corvane_ai::logging::Level::Error, target, __VA_ARGS__)
