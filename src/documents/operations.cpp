#include "documents/operations.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "error.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::documents {

namespace {

constexpr std::array<std::string_view, 8> k_methods = {"get",     "put",  "post",  "delete",
                                                       "options", "head", "patch", "trace"};

// A walk over the document that decodes only the names and texts that
// operations are made of and steps over everything else without a tree: a
// tree of a document of tens of megabytes would cost several times its size.
// The text is JSON that read_document has validated, so the walk looks no
// closer than it needs to and stops only where the structure breaks.
class Walk {
 public:
  Walk(std::string_view text, std::string_view name) : m_text(text), m_name(name) {}

  // Whether the top object has an `openapi` or a `swagger` member; with
  // `operations`, every operation too.
  bool run(std::vector<Operation>* operations) {
    skip_space();
    if (peek() != '{') return false;
    bool version = false;
    members([&](const std::string& key) {
      if (key == "openapi" || key == "swagger") {
        version = true;
        if (!operations) return false;
      }
      if (operations && key == "paths" && peek() == '{') {
        paths(*operations);
      } else {
        skip_value();
      }
      return true;
    });
    return version;
  }

 private:
  void paths(std::vector<Operation>& operations) {
    members([&](const std::string& path) {
      if (peek() == '{') {
        path_item(path, operations);
      } else {
        skip_value();
      }
      return true;
    });
  }

  void path_item(const std::string& path, std::vector<Operation>& operations) {
    members([&](const std::string& key) {
      bool method = std::find(k_methods.begin(), k_methods.end(), key) != k_methods.end();
      if (!method || peek() != '{') {
        skip_value();
        return true;
      }
      auto& operation = operations.emplace_back(Operation{path, key, std::nullopt});
      members([&](const std::string& member) {
        if (member == "operationId" && peek() == '"') {
          operation.operation_id = string();
        } else {
          skip_value();
        }
        return true;
      });
      return true;
    });
  }

  // Calls `each` with the name of every member of the object at the cursor,
  // the cursor on its value; `each` moves past the value, or returns false
  // to stop the walk there.
  template <typename Each>
  void members(Each&& each) {
    ++m_at;
    skip_space();
    if (peek() == '}') {
      ++m_at;
      return;
    }
    while (true) {
      if (peek() != '"') broken();
      auto key = string();
      skip_space();
      if (peek() != ':') broken();
      ++m_at;
      skip_space();
      if (!each(key)) return;
      skip_space();
      char c = peek();
      ++m_at;
      if (c == '}') return;
      if (c != ',') broken();
      skip_space();
    }
  }

  // Any value, a collection counted bracket by bracket rather than walked.
  void skip_value() {
    std::size_t depth = 0;
    do {
      char c = peek();
      if (c == '"') {
        skip_string();
        continue;
      }
      ++m_at;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) broken();
        --depth;
      } else if (depth == 0) {
        // A number or a literal runs to what follows it.
        while (m_at < m_text.size() &&
               std::string_view(",}] \t\r\n").find(m_text[m_at]) == std::string_view::npos) {
          ++m_at;
        }
      }
    } while (depth > 0);
  }

  void skip_string() {
    ++m_at;
    while (true) {
      auto end = m_text.find_first_of("\"\\", m_at);
      if (end == std::string_view::npos) broken();
      m_at = end + 1;
      if (m_text[end] == '"') return;
      ++m_at;
    }
  }

  // The string at the cursor, its escapes decoded.
  std::string string() {
    auto start = m_at + 1;
    skip_string();
    auto raw = m_text.substr(start, m_at - 1 - start);
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        out += raw[i];
        continue;
      }
      char c = raw[++i];
      if (c != 'u') {
        constexpr std::string_view k_from = "bfnrt", k_to = "\b\f\n\r\t";
        auto at = k_from.find(c);
        out += at == std::string_view::npos ? c : k_to[at];
        continue;
      }
      auto code = hex4(raw, i + 1);
      i += 4;
      if (code >= 0xD800 && code < 0xDC00 && raw.substr(i + 1, 2) == "\\u") {
        auto low = hex4(raw, i + 3);
        if (low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      text::append_utf8(out, code >= 0xD800 && code < 0xE000 ? U'\uFFFD' : code);
    }
    return out;
  }

  char32_t hex4(std::string_view raw, std::size_t from) {
    if (from + 4 > raw.size()) broken();
    char32_t code = 0;
    for (auto c : raw.substr(from, 4)) {
      auto digit = std::string_view("0123456789abcdef").find(static_cast<char>(c | 0x20));
      if (digit == std::string_view::npos) broken();
      code = code * 16 + static_cast<char32_t>(digit);
    }
    return code;
  }

  void skip_space() {
    while (m_at < m_text.size() &&
           std::string_view(" \t\r\n").find(m_text[m_at]) != std::string_view::npos) {
      ++m_at;
    }
  }

  char peek() {
    if (m_at >= m_text.size()) broken();
    return m_text[m_at];
  }

  [[noreturn]] void broken() {
    throw Error(fmt::format("{} is not JSON: its structure breaks at offset {}", m_name, m_at));
  }

  std::string_view m_text;
  std::string_view m_name;
  std::size_t m_at = 0;
};

// A pattern as pieces, for matching and for distances alike.
enum class Kind { literal, one, star, globstar, segments };
struct Piece {
  Kind kind;
  char literal = 0;
};

// `segments` is "/**" where it is a whole segment: nothing, or '/' and
// anything, so that "/a/**/b" takes "/a/b" and "/a/**" takes "/a". In an
// operation id every star crosses everything.
std::vector<Piece> pieces_of(std::string_view pattern, bool path) {
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    char c = pattern[at];
    if (c == '?') {
      pieces.push_back({Kind::one});
    } else if (c != '*') {
      pieces.push_back({Kind::literal, c});
    } else if (!path) {
      if (pieces.empty() || pieces.back().kind != Kind::globstar)
        pieces.push_back({Kind::globstar});
    } else if (at + 1 < pattern.size() && pattern[at + 1] == '*') {
      while (at + 1 < pattern.size() && pattern[at + 1] == '*') ++at;
      bool after_slash =
          !pieces.empty() && pieces.back().kind == Kind::literal && pieces.back().literal == '/';
      bool before_slash = at + 1 == pattern.size() || pattern[at + 1] == '/';
      if (after_slash && before_slash) {
        pieces.back() = {Kind::segments};
      } else {
        pieces.push_back({Kind::globstar});
      }
    } else {
      pieces.push_back({Kind::star});
    }
  }
  return pieces;
}

// The fewest characters to add, remove or change in `text` for `pieces` to
// match it: 0 exactly when they match. In a path `?` and `*` stop at '/'.
std::size_t distance(const std::vector<Piece>& pieces, std::string_view text, bool path) {
  constexpr auto k_never = std::numeric_limits<std::size_t>::max() / 2;
  auto stops = [&](char c) { return path && c == '/'; };
  std::size_t m = text.size();
  // Rows from the last piece back; `next` is the row of the piece after.
  std::vector<std::size_t> next(m + 1), row(m + 1), after(m + 2);
  for (std::size_t j = 0; j <= m; ++j) next[j] = m - j;
  for (std::size_t i = pieces.size(); i-- > 0;) {
    const auto& piece = pieces[i];
    // after[j]: the least of next[j..m], what a run of anything costs.
    after[m + 1] = k_never;
    for (std::size_t j = m + 1; j-- > 0;) after[j] = std::min(next[j], after[j + 1]);
    for (std::size_t j = m + 1; j-- > 0;) {
      bool more = j < m;
      std::size_t best = more ? 1 + row[j + 1] : k_never;
      switch (piece.kind) {
        case Kind::literal:
          best = std::min(best, 1 + next[j]);
          if (more) best = std::min(best, (text[j] == piece.literal ? 0 : 1) + next[j + 1]);
          break;
        case Kind::one:
          best = std::min(best, 1 + next[j]);
          if (more) best = std::min(best, (stops(text[j]) ? 1 : 0) + next[j + 1]);
          break;
        case Kind::star:
          best = std::min(best, next[j]);
          if (more && !stops(text[j])) best = std::min(best, row[j + 1]);
          break;
        case Kind::globstar:
          best = std::min(best, after[j]);
          break;
        case Kind::segments:
          best = std::min(best, next[j]);
          if (more && text[j] == '/') best = std::min(best, after[j + 1]);
          break;
      }
      row[j] = best;
    }
    std::swap(next, row);
  }
  return next[0];
}

bool matches(std::string_view pattern, std::string_view text, bool path) {
  return distance(pieces_of(pattern, path), text, path) == 0;
}

bool same_method(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// Up to `count` distinct texts nearest to `pattern`, ties in their first order.
std::vector<std::string> nearest(std::vector<std::string> texts, std::string_view pattern,
                                 bool path, std::size_t count) {
  std::vector<std::string> distinct;
  for (auto& text : texts) {
    if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) {
      distinct.push_back(std::move(text));
    }
  }
  auto pieces = pieces_of(pattern, path);
  std::vector<std::pair<std::size_t, std::string>> ranked;
  for (auto& text : distinct) ranked.emplace_back(distance(pieces, text, path), std::move(text));
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) {
    result.push_back(std::move(ranked[i].second));
  }
  return result;
}

}  // namespace

bool is_openapi_document(std::string_view document) {
  try {
    return Walk(document, "").run(nullptr);
  } catch (const Error&) {
    return false;
  }
}

std::vector<Operation> operations_of(std::string_view document, std::string_view name) {
  std::vector<Operation> operations;
  if (!Walk(document, name).run(&operations)) {
    throw Error(fmt::format("{} is not an OpenAPI document", name));
  }
  return operations;
}

bool selects(const EndpointMatcher& matcher, const Operation& operation) {
  if (matcher.path && !matches(*matcher.path, operation.path, true)) return false;
  if (matcher.methods && !matcher.methods->empty() &&
      std::none_of(
          matcher.methods->begin(), matcher.methods->end(),
          [&](const std::string& method) { return same_method(method, operation.method); })) {
    return false;
  }
  if (!matcher.operation_id) return true;
  return operation.operation_id && matches(*matcher.operation_id, *operation.operation_id, false);
}

std::vector<Operation> selected(const std::vector<Operation>& operations,
                                const std::vector<EndpointMatcher>& matchers) {
  std::vector<Operation> result;
  for (const auto& operation : operations) {
    if (std::any_of(matchers.begin(), matchers.end(),
                    [&](const EndpointMatcher& matcher) { return selects(matcher, operation); })) {
      result.push_back(operation);
    }
  }
  return result;
}

std::vector<std::string> nearest_paths(const std::vector<Operation>& operations,
                                       std::string_view pattern, std::size_t count) {
  std::vector<std::string> paths;
  for (const auto& operation : operations) paths.push_back(operation.path);
  return nearest(std::move(paths), pattern, true, count);
}

std::vector<std::string> nearest_operation_ids(const std::vector<Operation>& operations,
                                               std::string_view pattern, std::size_t count) {
  std::vector<std::string> ids;
  for (const auto& operation : operations) {
    if (operation.operation_id) ids.push_back(*operation.operation_id);
  }
  return nearest(std::move(ids), pattern, false, count);
}

}  // namespace corvane_ai::documents
