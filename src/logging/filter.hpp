#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.hpp"

namespace corvane_ai::logging {

// The least severe level a directive lets through; Off lets nothing through.
enum class LevelFilter { Trace, Debug, Info, Warn, Error, Off };

struct Directive {
  std::string target;  // empty: every target
  LevelFilter level = LevelFilter::Trace;
};

// Which records pass: the directive with the longest target that is a prefix
// of the record's target decides; without a matching directive nothing passes.
class Filter {
 public:
  Filter() = default;
  explicit Filter(std::vector<Directive> directives);

  // Parses comma-separated directives (`target=level`, `target` or `level`),
  // skipping empty pieces. Throws an Error describing the first bad directive.
  static Filter parse(std::string_view text);

  bool allows(Level level, std::string_view target) const;
  // The most verbose level any directive lets through.
  LevelFilter max_level() const;
  bool empty() const { return m_directives.empty(); }

 private:
  std::vector<Directive> m_directives;  // most specific first
};

// The filter for a run: CORVANE_AI_LOG's directives (`variable`) when it has
// any, otherwise `corvane_ai=debug` when `verbose` is at least 1. Throws an
// Error naming the variable, with the parser's message as the cause.
Filter filter_for(std::uint8_t verbose, const std::optional<std::string>& variable);

}  // namespace corvane_ai::logging
