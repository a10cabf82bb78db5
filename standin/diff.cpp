#include "standin/diff.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace corvane_ai::standin {

Lines split_lines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string unified_diff(const std::string& filename, const std::string& before,
                         const std::string& after) {
  auto a = split_lines(before);
  auto b = split_lines(after);
  // Longest common subsequence of the lines between the common ends.
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  std::size_t n = a.size() - prefix - suffix;
  std::size_t m = b.size() - prefix - suffix;
  std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      common[i][j] = a[prefix + i] == b[prefix + j] ? common[i + 1][j + 1] + 1
                                                    : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  struct Op {
    char kind;
    std::string line;
  };
  std::vector<Op> ops;
  for (std::size_t i = 0; i < prefix; ++i) ops.push_back({' ', a[i]});
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
      ops.push_back({' ', a[prefix + i++]});
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      ops.push_back({'-', a[prefix + i++]});
    } else {
      ops.push_back({'+', b[prefix + j++]});
    }
  }
  for (std::size_t k = a.size() - suffix; k < a.size(); ++k) ops.push_back({' ', a[k]});

  constexpr std::size_t k_context = 3;
  auto name = filename.substr(std::min(filename.find_first_not_of('/'), filename.size()));
  std::string diff = fmt::format("--- a/{0}\n+++ b/{0}\n", name);
  std::size_t k = 0;
  std::size_t old_line = 0;
  std::size_t new_line = 0;
  while (k < ops.size()) {
    auto change = k;
    while (change < ops.size() && ops[change].kind == ' ') ++change;
    if (change == ops.size()) break;
    auto start = change > k_context ? std::max(k, change - k_context) : k;
    for (auto s = k; s < start; ++s) ++old_line, ++new_line;
    // The hunk runs until more than twice the context separates two changes.
    auto end = change;
    for (auto s = change; s < ops.size(); ++s) {
      if (ops[s].kind != ' ') end = s + 1;
      if (s >= end + 2 * k_context) break;
    }
    end = std::min(ops.size(), end + k_context);
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    std::string body;
    for (auto s = start; s < end; ++s) {
      if (ops[s].kind != '+') ++old_count;
      if (ops[s].kind != '-') ++new_count;
      body += ops[s].kind + ops[s].line + "\n";
    }
    diff += fmt::format("@@ -{},{} +{},{} @@\n", old_count == 0 ? old_line : old_line + 1,
                        old_count, new_count == 0 ? new_line : new_line + 1, new_count);
    diff += body;
    old_line += old_count;
    new_line += new_count;
    k = end;
  }
  return diff;
}

std::optional<std::string> apply_diff(const std::string& text, const std::string& diff) {
  auto lines = split_lines(text);
  struct Hunk {
    std::size_t old_start = 0;
    Lines before;
    Lines after;
  };
  std::vector<Hunk> hunks;
  for (const auto& line : split_lines(diff)) {
    if (line.rfind("@@ -", 0) == 0) {
      hunks.push_back({static_cast<std::size_t>(std::atol(line.c_str() + 4)), {}, {}});
    } else if (hunks.empty() || line.empty() || line[0] == '\\') {
      continue;
    } else if (line[0] == ' ' || line[0] == '-') {
      hunks.back().before.push_back(line.substr(1));
      if (line[0] == ' ') hunks.back().after.push_back(line.substr(1));
    } else if (line[0] == '+') {
      hunks.back().after.push_back(line.substr(1));
    }
  }
  std::ptrdiff_t shift = 0;
  for (const auto& hunk : hunks) {
    auto matches = [&](std::ptrdiff_t at) {
      if (at < 0 || static_cast<std::size_t>(at) + hunk.before.size() > lines.size()) return false;
      return std::equal(hunk.before.begin(), hunk.before.end(), lines.begin() + at);
    };
    // Where the hunk says, or the nearest place its lines are found.
    auto expected = static_cast<std::ptrdiff_t>(hunk.old_start) - 1 + shift;
    if (hunk.before.empty() || hunk.old_start == 0) ++expected;
    std::optional<std::ptrdiff_t> at;
    for (std::ptrdiff_t distance = 0;
         !at && distance <= static_cast<std::ptrdiff_t>(lines.size()) + 1; ++distance) {
      if (matches(expected - distance)) {
        at = expected - distance;
      } else if (matches(expected + distance)) {
        at = expected + distance;
      }
    }
    if (!at) return std::nullopt;
    lines.erase(lines.begin() + *at,
                lines.begin() + *at + static_cast<std::ptrdiff_t>(hunk.before.size()));
    lines.insert(lines.begin() + *at, hunk.after.begin(), hunk.after.end());
    shift += static_cast<std::ptrdiff_t>(hunk.after.size()) -
             static_cast<std::ptrdiff_t>(hunk.before.size());
  }
  return join_lines(lines);
}

}  // namespace corvane_ai::standin
