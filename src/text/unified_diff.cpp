#include "text/unified_diff.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace corvane_ai::text {

namespace {

using Lines = std::vector<std::string_view>;

// Each line with its line break, when it has one.
Lines lines_of(std::string_view text) {
  Lines lines;
  while (!text.empty()) {
    auto end = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// Which lines of each side are not in the other: Myers' shortest edit script
// in linear space (the middle snake, then each half), so that memory stays
// proportional to the files whatever they differ by.
class Differ {
 public:
  Differ(const Lines& a, const Lines& b) : m_a(a), m_b(b), m_removed(a.size()), m_added(b.size()) {
    compare(0, a.size(), 0, b.size());
  }

  bool removed(std::size_t i) const { return m_removed[i]; }
  bool added(std::size_t j) const { return m_added[j]; }

 private:
  struct Snake {
    std::size_t x0, y0, x1, y1;
  };

  void compare(std::size_t a_lo, std::size_t a_hi, std::size_t b_lo, std::size_t b_hi) {
    while (a_lo < a_hi && b_lo < b_hi && m_a[a_lo] == m_b[b_lo]) ++a_lo, ++b_lo;
    while (a_lo < a_hi && b_lo < b_hi && m_a[a_hi - 1] == m_b[b_hi - 1]) --a_hi, --b_hi;
    if (a_lo == a_hi || b_lo == b_hi) {
      std::fill(m_removed.begin() + static_cast<std::ptrdiff_t>(a_lo),
                m_removed.begin() + static_cast<std::ptrdiff_t>(a_hi), true);
      std::fill(m_added.begin() + static_cast<std::ptrdiff_t>(b_lo),
                m_added.begin() + static_cast<std::ptrdiff_t>(b_hi), true);
      return;
    }
    auto snake = middle_snake(a_lo, a_hi, b_lo, b_hi);
    compare(a_lo, snake.x0, b_lo, snake.y0);
    compare(snake.x1, a_hi, snake.y1, b_hi);
  }

  // The snake in the middle of a shortest edit script of the two ranges,
  // which differ at both ends. Paths that run off the edit graph narrow the
  // diagonals searched, so no point outside it is ever taken.
  Snake middle_snake(std::size_t a_lo, std::size_t a_hi, std::size_t b_lo, std::size_t b_hi) {
    const auto n = static_cast<std::ptrdiff_t>(a_hi - a_lo);
    const auto m = static_cast<std::ptrdiff_t>(b_hi - b_lo);
    const auto delta = n - m;
    const bool odd = (delta & 1) != 0;
    const auto offset = n + m + 2;
    // On diagonal k (x - y), the furthest x reached from the start and, on
    // the reversed ranges, from the end; -1 where none was yet.
    m_forward.assign(static_cast<std::size_t>(2 * offset + 1), -1);
    m_backward.assign(static_cast<std::size_t>(2 * offset + 1), -1);
    auto reach = [&](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
      return v[static_cast<std::size_t>(k + offset)];
    };
    auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y, bool reversed) {
      if (reversed) x = n - 1 - x, y = m - 1 - y;
      return m_a[a_lo + static_cast<std::size_t>(x)] == m_b[b_lo + static_cast<std::size_t>(y)];
    };
    struct Side {
      std::vector<std::ptrdiff_t>& v;
      std::vector<std::ptrdiff_t>& other;
      bool reversed;
      bool checks;  // whether overlaps are found after this side's step
      std::ptrdiff_t start = 0;
      std::ptrdiff_t end = 0;
    };
    Side sides[] = {{m_forward, m_backward, false, odd}, {m_backward, m_forward, true, !odd}};
    reach(m_forward, 1) = 0;
    reach(m_backward, 1) = 0;
    for (std::ptrdiff_t d = 0;; ++d) {
      for (auto& side : sides) {
        for (auto k = -d + side.start; k <= d - side.end; k += 2) {
          auto& v = side.v;
          auto x0 = k == -d || (k != d && reach(v, k - 1) < reach(v, k + 1)) ? reach(v, k + 1)
                                                                             : reach(v, k - 1) + 1;
          auto x = x0;
          while (x < n && x - k < m && same(x, x - k, side.reversed)) ++x;
          reach(v, k) = x;
          if (x > n) {
            side.end += 2;
          } else if (x - k > m) {
            side.start += 2;
          } else if (side.checks && std::abs(delta - k) <= offset) {
            auto other = reach(side.other, delta - k);
            if (other == -1 || x + other < n) continue;
            if (!side.reversed) return shifted({x0, x0 - k, x, x - k}, a_lo, b_lo);
            return shifted({n - x, m - (x - k), n - x0, m - (x0 - k)}, a_lo, b_lo);
          }
        }
      }
    }
  }

  static Snake shifted(std::array<std::ptrdiff_t, 4> at, std::size_t a_lo, std::size_t b_lo) {
    auto u = [](std::ptrdiff_t v) { return static_cast<std::size_t>(v); };
    return {a_lo + u(at[0]), b_lo + u(at[1]), a_lo + u(at[2]), b_lo + u(at[3])};
  }

  const Lines& m_a;
  const Lines& m_b;
  std::vector<bool> m_removed;
  std::vector<bool> m_added;
  std::vector<std::ptrdiff_t> m_forward;
  std::vector<std::ptrdiff_t> m_backward;
};

struct Edit {
  char kind;  // ' ', '-' or '+'
  std::string_view line;
};

std::vector<Edit> edits_of(const Lines& a, const Lines& b) {
  Differ differ(a, b);
  std::vector<Edit> edits;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && differ.removed(i)) {
      edits.push_back({'-', a[i++]});
    } else if (j < b.size() && differ.added(j)) {
      edits.push_back({'+', b[j++]});
    } else {
      edits.push_back({' ', a[i++]});
      ++j;
    }
  }
  return edits;
}

// A hunk header's range: a count of one is left out, and an empty range
// names the line before it.
std::string range(std::size_t before, std::size_t count) {
  if (count == 1) return fmt::format("{}", before + 1);
  return fmt::format("{},{}", count == 0 ? before : before + 1, count);
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view old_label, std::string_view new_label,
                         std::size_t context) {
  auto edits = edits_of(lines_of(before), lines_of(after));
  auto changed = [&](std::size_t at) { return edits[at].kind != ' '; };
  std::string out;
  std::size_t old_line = 0;
  std::size_t new_line = 0;
  std::size_t at = 0;
  while (true) {
    auto first = at;
    while (first < edits.size() && !changed(first)) ++first;
    if (first == edits.size()) break;
    auto start = first - std::min(context, first - at);
    // The hunk goes on while no more than twice the context separates two
    // changes, then takes the context after its last change.
    auto last = first;
    for (auto k = first; k < edits.size() && k <= last + 2 * context + 1; ++k) {
      if (changed(k)) last = k;
    }
    auto end = std::min(edits.size(), last + 1 + context);
    for (auto k = at; k < start; ++k) ++old_line, ++new_line;
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    std::string body;
    for (auto k = start; k < end; ++k) {
      const auto& [kind, line] = edits[k];
      if (kind != '+') ++old_count;
      if (kind != '-') ++new_count;
      body += kind;
      body += line;
      if (!line.ends_with('\n')) body += "\n\\ No newline at end of file\n";
    }
    if (out.empty()) out = fmt::format("--- {}\n+++ {}\n", old_label, new_label);
    out += fmt::format("@@ -{} +{} @@\n", range(old_line, old_count), range(new_line, new_count));
    out += body;
    old_line += old_count;
    new_line += new_count;
    at = end;
  }
  return out;
}

}  // namespace corvane_ai::text
