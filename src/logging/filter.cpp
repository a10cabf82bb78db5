/*
 * Turns directive text such as `info,corvane_ai::net=debug` into an ordered list, and answers from
 * it whether a record passes. Text is cut at commas, each piece is checked and parsed, and the
 * constructor then merges repeated targets and sorts by target length. The lookups rely on that
 * order.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "error.hpp"
#include "text/bool_words.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::logging {

namespace {

constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> k_level_names{{
    {"trace", LevelFilter::Trace},
    {"debug", LevelFilter::Debug},
    {"info", LevelFilter::Info},
    {"warn", LevelFilter::Warn},
    {"error", LevelFilter::Error},
    {"off", LevelFilter::Off},
}};

// Level names in any case, or the digits 0 (off) to 5 (trace) that the usual
// filter syntax also accepts.
std::optional<LevelFilter> level_from_name(std::string_view name) {
  for (const auto& [text, level] : k_level_names) {
    if (text::equals_ignoring_case(name, text)) return level;
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '5') {
    // LevelFilter counts up from Trace at 0 to Off at 5 while the digits run the other way, so '3'
    // gives 5 - 3 = 2, Info.
    return static_cast<LevelFilter>(static_cast<int>(LevelFilter::Off) - (name[0] - '0'));
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Targets are module paths; anything else (blanks, span or field selectors,
// quotes, control characters) is a mistake worth reporting.
void check_target(std::string_view directive, std::string_view target) {
  if (target.empty()) {
    throw Error(fmt::format("invalid filter directive '{}': the target is empty", directive));
  }
  for (char c : target) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127 ||
        std::string_view("[]{}\"=").find(c) != std::string_view::npos) {
      throw Error(fmt::format("invalid filter directive '{}': unexpected character '{}' in target",
                              directive, c));
    }
  }
}

Directive parse_directive(std::string_view text) {
  auto eq = text.find('=');
  // Without `=` a level name wins over a target, so `debug` sets the level for every target, while
  // `corvane_ai` becomes that target at Trace.
  if (eq == std::string_view::npos) {
    if (auto level = level_from_name(text)) return {"", *level};
    check_target(text, text);
    return {std::string(text), LevelFilter::Trace};
  }
  // The first `=` splits the piece, so in `a=b=c` the level text is `b=c` and is refused. Blanks
  // next to the `=` are not trimmed and make the piece fail as well.
  auto target = text.substr(0, eq);
  auto level_text = text.substr(eq + 1);
  check_target(text, target);
  auto level = level_from_name(level_text);
  if (!level) {
    throw Error(fmt::format(
        "invalid filter directive '{}': '{}' is not a level (trace, debug, info, warn, error or "
        "off)",
        text, level_text));
  }
  return {std::string(target), *level};
}

}  // namespace

Filter::Filter(std::vector<Directive> directives) {
  // A later directive for the same target replaces an earlier one.
  for (auto& directive : directives) {
    auto same = std::find_if(m_directives.begin(), m_directives.end(),
                             [&](const Directive& d) { return d.target == directive.target; });
    if (same != m_directives.end()) {
      same->level = directive.level;
    } else {
      m_directives.push_back(std::move(directive));
    }
  }
  // Longest target first lets `allows` stop at its first match. Two different targets of equal
  // length cannot both be prefixes of one record's target, so their order does not matter.
  std::stable_sort(
      m_directives.begin(), m_directives.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

Filter Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  while (true) {
    auto comma = text.find(',');
    auto piece = trim(text.substr(0, comma));
    if (!piece.empty()) directives.push_back(parse_directive(piece));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return Filter(std::move(directives));
}

bool Filter::allows(Level level, std::string_view target) const {
  for (const auto& directive : m_directives) {
    // An empty target is a prefix of everything and sorts last, so a bare level acts as the
    // fallback. With `warn,a=debug`, a Debug record for `a::b` passes (1 >= 1) and one for `c`
    // does not (1 < 3).
    if (target.starts_with(directive.target)) {
      return static_cast<int>(level) >= static_cast<int>(directive.level);
    }
  }
  return false;
}

LevelFilter Filter::max_level() const {
  auto most = LevelFilter::Off;
  // Lower numbers are more verbose, hence the minimum; an empty list leaves Off.
  for (const auto& directive : m_directives) most = std::min(most, directive.level);
  return most;
}

Filter filter_for(std::uint8_t verbose, const std::optional<std::string>& variable) {
  Filter filter;
  // Text that is not valid UTF-8 counts as no directives at all.
  if (variable && text::is_valid_utf8(*variable)) {
    try {
      filter = Filter::parse(*variable);
    } catch (const std::exception&) {
      rethrow_with_context("Invalid log filter directives in CORVANE_AI_LOG");
    }
  }
  // Only a filter without directives falls back to `verbose`: `off` counts as a directive, so it
  // keeps logging silent even with a verbose count of 2.
  if (filter.empty() && verbose >= 1) filter = Filter({{"corvane_ai", LevelFilter::Debug}});
  return filter;
}

}  // namespace corvane_ai::logging
