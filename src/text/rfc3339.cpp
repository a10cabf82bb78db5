/*
 * Reads the text left to right through one shared position, which the two small lambdas advance
 * only when they match. The fields are first gathered by shape alone; the date and time ranges are
 * checked together afterwards, along with the rule that nothing may follow the offset. The result
 * is then put together as UTC seconds plus nanoseconds.
 */
#include "text/rfc3339.hpp"

#include <cctype>
#include <cstdint>
#include <limits>

namespace corvane_ai::text {

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  auto digits = [&](std::size_t count) -> std::optional<int> {
    if (pos + count > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
  };
  auto expect = [&](std::string_view allowed) {
    if (pos >= s.size() || allowed.find(s[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  auto year = digits(4);
  if (!year || !expect("-")) return std::nullopt;
  auto month = digits(2);
  if (!month || !expect("-")) return std::nullopt;
  auto day = digits(2);
  if (!day || !expect("Tt ")) return std::nullopt;
  auto hour = digits(2);
  if (!hour || !expect(":")) return std::nullopt;
  auto minute = digits(2);
  if (!minute || !expect(":")) return std::nullopt;
  auto second = digits(2);
  if (!second) return std::nullopt;
  std::int64_t nanos = 0;
  if (expect(".")) {
    std::size_t start = pos;
    // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits the scale
    // is zero: further digits are consumed but add nothing, which truncates rather than rounds.
    for (int scale = 100000000; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]));
         ++pos, scale /= 10) {
      nanos += (s[pos] - '0') * scale;
    }
    // A dot must be followed by at least one digit.
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (!expect("Zz")) {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
    int sign = s[pos++] == '-' ? -1 : 1;
    auto offset_hours = digits(2);
    if (!offset_hours || !expect(":")) return std::nullopt;
    auto offset_minutes = digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    // In signed minutes: "-05:30" gives -330.
    offset = sign * (*offset_hours * 60 + *offset_minutes);
  }
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                   std::chrono::day(*day)};
  // Second 60 is a leap second; it counts as the first second of the next minute.
  if (pos != s.size() || !date.ok() || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // Subtracting the offset turns local time into UTC: 09:30 at +02:00 becomes 07:30. The 64-bit
  // day count keeps the multiplication from overflowing for distant years.
  std::int64_t seconds =
      std::int64_t(std::chrono::sys_days(date).time_since_epoch().count()) * 86400 + *hour * 3600 +
      *minute * 60 + *second - offset * 60;
  // The spare second leaves room for the fraction, so neither the multiplication nor adding
  // `nanos` below can overflow.
  constexpr std::int64_t k_limit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
  if (seconds > k_limit || seconds < -k_limit) return std::nullopt;
  return std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(seconds * 1000000000 + nanos));
}

}  // namespace corvane_ai::text
