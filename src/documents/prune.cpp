/*
 * Cuts a JSON document down to one operation and what it reaches through local references. An
 * index finds the members of objects as spans of the text, and a tree of kept parts is marked on
 * top of it: first the operation and the members shared by the document, then the targets of the
 * references found in what was marked, until no new one turns up. The result is copied from the
 * original text along that tree. Member tables are built on first use and shared by later calls on
 * the same pruner, which holds only a view, so the document's text must outlive it.
 */
#include "documents/prune.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::documents {

namespace {

// A value's text in the document: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The raw key is copied to the output as it stands, so nothing has to be escaped again; the
// decoded one serves lookups, which thus find a name however it was escaped.
struct Member {
  std::string_view raw_key;  // as written, quotes included
  std::string key;
  Span value;
};

struct Table {
  std::vector<Member> members;
  // Views into the strings of `members`, whose elements must not move once this is filled.
  std::unordered_map<std::string_view, std::size_t> by_key;
};

// What the result keeps of a value of the document: all of it, or some
// members of an object, in the document's order.
struct Kept {
  Span value;
  // When set, `members` is empty and the span is copied in one piece.
  bool whole = false;
  // Being ordered by place, it gives the document's order however late a reference brought a
  // member in.
  std::map<std::size_t, Kept> members;  // by the member's place in its object
};

// What a path item says for its operations in common; its other methods are left out.
constexpr std::string_view k_path_item_members[] = {"parameters", "servers", "summary",
                                                    "description", "$ref"};
constexpr std::string_view k_top_members[] = {"openapi", "swagger", "info", "servers", "security"};
constexpr std::string_view k_swagger_members[] = {
    "securityDefinitions", "host", "basePath", "schemes", "consumes", "produces"};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" as "/": a `$ref` is a URI, its fragment percent-encoded. A `%` not
// followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The reference tokens of a local `$ref` ("#/a~1b/c" is {"a/b", "c"}), or
// none for a reference to another document or to an anchor.
std::optional<std::vector<std::string>> local_pointer(std::string_view ref) {
  if (ref.empty() || ref[0] != '#') return std::nullopt;
  // Decoded before it is split: "#/paths/~1pets~1%7Bid%7D/get" gives {"paths", "/pets/{id}",
  // "get"}.
  auto pointer = percent_decoded(ref.substr(1));
  // "#" alone is the whole document: with no tokens, include() keeps the root whole.
  if (pointer.empty()) return std::vector<std::string>{};
  if (pointer[0] != '/') return std::nullopt;
  std::vector<std::string> tokens(1);
  for (std::size_t i = 1; i < pointer.size(); ++i) {
    if (pointer[i] == '/') {
      tokens.emplace_back();
    } else if (pointer[i] == '~' && i + 1 < pointer.size() &&
               (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
      // Replaced in a single pass, so "~01" becomes "~1" and not "/".
      tokens.back() += pointer[++i] == '0' ? '~' : '/';
    } else {
      tokens.back() += pointer[i];
    }
  }
  return tokens;
}

// "0" is an index but "01" is not, as JSON Pointer has it. Eighteen digits at most keep the sum
// within 64 bits.
std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0') || token.size() > 18) {
    return std::nullopt;
  }
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

}  // namespace

// The document read only as far as pruning needs: each object walked into
// once, its members found again by key; everything else skipped over.
class DocumentPruner::Index {
 public:
  explicit Index(std::string_view text) : m_text(text) {
    auto begin = skip_space(0);
    if (begin >= m_text.size() || m_text[begin] != '{') {
      throw Error("The document is not a JSON object");
    }
    m_root = {begin, value_end(begin)};
  }

  // The tree of kept parts is new for each call, but the tables are shared and filled along the
  // way, so calls on one pruner must not run at the same time.
  std::string pruned(const Operation& operation) {
    Kept root{m_root};
    std::vector<std::string> refs;
    auto keep = [&](const std::vector<std::string>& tokens) { include(root, tokens, refs); };
    auto path_item = member(m_root, "paths");
    if (path_item) path_item = member(*path_item, operation.path);
    // Checked first because include() passes silently over what the document lacks; a wrong path
    // or method would otherwise give a result without any operation.
    if (!path_item || !member(*path_item, operation.method)) {
      std::string method = operation.method;
      std::transform(method.begin(), method.end(), method.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
      throw Error(fmt::format("The document has no operation {} {}", method, operation.path));
    }
    for (auto name : k_top_members) keep({std::string(name)});
    // Security requirements name their schemes by key, not by `$ref`, so following references
    // would not bring these in.
    keep({"components", "securitySchemes"});
    if (member(m_root, "swagger")) {
      for (auto name : k_swagger_members) keep({std::string(name)});
    }
    keep({"paths", operation.path, operation.method});
    for (auto name : k_path_item_members) keep({"paths", operation.path, std::string(name)});
    std::unordered_set<std::string> followed;
    // include() adds to `refs` while this runs. Dropping texts already followed ends cycles, such
    // as a schema that refers to itself; a second spelling of the same target ends in include(),
    // which stops at a part already whole.
    while (!refs.empty()) {
      auto ref = std::move(refs.back());
      refs.pop_back();
      if (!followed.insert(ref).second) continue;
      if (auto tokens = local_pointer(ref)) keep(*tokens);
    }
    std::string out;
    write(root, out);
    return out;
  }

 private:
  std::string_view m_text;
  Span m_root;
  std::unordered_map<std::size_t, Table> m_tables;  // by the object's offset

  [[noreturn]] void malformed(std::size_t at) const {
    throw Error(fmt::format("The document is not valid JSON at byte {}", at));
  }

  std::size_t skip_space(std::size_t at) const {
    while (at < m_text.size() && is_space(m_text[at])) ++at;
    return at;
  }

  // Past the closing quote of the string opening at `at`.
  std::size_t string_end(std::size_t at) const {
    for (std::size_t from = at + 1;;) {
      auto quote = m_text.find('"', from);
      if (quote == std::string_view::npos) malformed(at);
      // An odd number of backslashes before a quote escapes it, an even number pairs off and
      // leaves it closing. The count stops at the opening quote.
      std::size_t backslashes = 0;
      while (quote - backslashes > at + 1 && m_text[quote - backslashes - 1] == '\\') {
        ++backslashes;
      }
      if (backslashes % 2 == 0) return quote + 1;
      from = quote + 1;
    }
  }

  // Past the value starting at `at`, nesting counted rather than recursed
  // into, so that no depth of the document runs out of stack.
  std::size_t value_end(std::size_t at) const {
    if (at >= m_text.size()) malformed(at);
    char first = m_text[at];
    if (first == '"') return string_end(at);
    // Numbers and literals are measured, not checked: they run to a space, a comma or a closing
    // bracket. No length at all means the value is absent.
    if (first != '{' && first != '[') {
      auto end = at;
      while (end < m_text.size() && !is_space(m_text[end]) && m_text[end] != ',' &&
             m_text[end] != ']' && m_text[end] != '}') {
        ++end;
      }
      if (end == at) malformed(at);
      return end;
    }
    std::size_t depth = 0;
    for (auto i = at; i < m_text.size();) {
      char c = m_text[i];
      // Strings are jumped over whole, so brackets inside them do not count.
      if (c == '"') {
        i = string_end(i);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    malformed(at);
  }

  std::string decoded(Span string) const {
    auto text = m_text.substr(string.begin + 1, string.end - string.begin - 2);
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 >= text.size()) {
        out += text[i];
        continue;
      }
      char c = text[++i];
      switch (c) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto code = hex4(text, i + 1);
          if (!code) malformed(string.begin);
          i += 4;
          if (*code >= 0xD800 && *code < 0xDC00 && i + 2 < text.size() && text[i + 1] == '\\' &&
              text[i + 2] == 'u') {
            auto low = hex4(text, i + 3);
            if (low && *low >= 0xDC00 && *low < 0xE000) {
              code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
              i += 6;
            }
          }
          text::append_utf8(out, *code);
          break;
        }
        default:
          // A quote, a backslash or a slash stands for itself.
          out += c;
      }
    }
    return out;
  }

  static std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    std::uint32_t code = 0;
    for (auto i = at; i < at + 4; ++i) {
      int digit = hex_digit(text[i]);
      if (digit < 0) return std::nullopt;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return code;
  }

  const Table& table(Span object) {
    if (auto found = m_tables.find(object.begin); found != m_tables.end()) return found->second;
    // References into an unordered_map survive its growth, so a caller may hold this table while
    // others are built, as write() does when it recurses.
    Table& table = m_tables[object.begin];
    auto at = skip_space(object.begin + 1);
    if (at < m_text.size() && m_text[at] == '}') return table;
    for (;;) {
      if (at >= m_text.size() || m_text[at] != '"') malformed(at);
      Span key{at, string_end(at)};
      at = skip_space(key.end);
      if (at >= m_text.size() || m_text[at] != ':') malformed(at);
      at = skip_space(at + 1);
      // The value is only measured; an object in it gets its own table when someone asks for its
      // members.
      Span value{at, value_end(at)};
      table.members.push_back({m_text.substr(key.begin, key.end - key.begin), decoded(key), value});
      at = skip_space(value.end);
      if (at < m_text.size() && m_text[at] == ',') {
        at = skip_space(at + 1);
      } else if (at < m_text.size() && m_text[at] == '}') {
        break;
      } else {
        malformed(at);
      }
    }
    // Views of keys the vector no longer moves; a repeated key means its last.
    for (std::size_t i = 0; i < table.members.size(); ++i) {
      table.by_key[table.members[i].key] = i;
    }
    return table;
  }

  std::optional<std::size_t> member_index(Span object, std::string_view key) {
    // table() expects an object, so scalars and arrays must be turned away here.
    if (m_text[object.begin] != '{') return std::nullopt;
    const auto& members = table(object).by_key;
    auto found = members.find(key);
    if (found == members.end()) return std::nullopt;
    return found->second;
  }

  std::optional<Span> member(Span object, std::string_view key) {
    auto index = member_index(object, key);
    if (!index) return std::nullopt;
    return table(object).members[*index].value;
  }

  // Arrays have no table: each call walks from the first element, and an index past the last gives
  // none.
  std::optional<Span> element(Span array, std::size_t index) const {
    auto at = skip_space(array.begin + 1);
    if (at < m_text.size() && m_text[at] == ']') return std::nullopt;
    for (std::size_t i = 0;; ++i) {
      Span value{at, value_end(at)};
      if (i == index) return value;
      at = skip_space(value.end);
      if (at >= m_text.size() || m_text[at] != ',') return std::nullopt;
      at = skip_space(at + 1);
    }
  }

  // Keeps the value at `tokens`, if the document has one, and adds the local
  // references in what it newly keeps to `refs`. Within an array the whole
  // array is kept, so that every index means what it did.
  void include(Kept& root, const std::vector<std::string>& tokens, std::vector<std::string>& refs) {
    // The target is looked up before the tree is touched, so a pointer to nothing leaves no empty
    // nodes behind.
    std::vector<std::size_t> steps;
    auto object_steps = tokens.size();
    auto value = m_root;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (m_text[value.begin] == '{') {
        auto index = member_index(value, tokens[i]);
        if (!index) return;
        steps.push_back(*index);
        value = table(value).members[*index].value;
      } else if (m_text[value.begin] == '[') {
        // The minimum keeps the outermost array when arrays nest.
        object_steps = std::min(object_steps, i);
        auto index = array_index(tokens[i]);
        auto found = index ? element(value, *index) : std::nullopt;
        if (!found) return;
        value = *found;
      } else {
        return;
      }
    }
    // For {"paths", "/a", "get", "parameters", "0", "schema"} the array is met at i = 4, so four
    // steps remain and `parameters` is kept whole.
    steps.resize(object_steps);
    Kept* node = &root;
    Span span = m_root;
    for (auto step : steps) {
      // The target lies inside a part already kept, whose references were collected then.
      if (node->whole) return;
      span = table(span).members[step].value;
      node = &node->members.try_emplace(step, Kept{span}).first->second;
    }
    if (node->whole) return;
    node->whole = true;
    // The full copy covers the parts kept before. Their references may be collected a second time,
    // which pruned() ignores.
    node->members.clear();
    // A member's span leaves out its key, so the scan for `$ref` keys would miss a reference kept
    // by itself, like that of a path item.
    bool is_ref = object_steps == tokens.size() && !tokens.empty() && tokens.back() == "$ref";
    find_refs(node->value, is_ref, refs);
  }

  // Every `$ref` string in `value`; `is_ref` when the value is one itself.
  void find_refs(Span value, bool is_ref, std::vector<std::string>& refs) const {
    if (is_ref && m_text[value.begin] == '"') refs.push_back(decoded(value));
    // A flat scan from string to string, without regard to nesting; text that merely contains
    // "$ref" is passed over as part of its string.
    for (auto at = value.begin; at < value.end;) {
      if (m_text[at] != '"') {
        ++at;
        continue;
      }
      Span string{at, string_end(at)};
      at = skip_space(string.end);
      // A string before a colon is a key.
      if (at >= value.end || m_text[at] != ':' || !is_ref_key(string)) continue;
      at = skip_space(at + 1);
      // Under a `$ref` key anything but a string, as where a schema has a property of that name,
      // is no reference, and the scan goes on inside it.
      if (at < value.end && m_text[at] == '"') {
        Span ref{at, string_end(at)};
        refs.push_back(decoded(ref));
        at = ref.end;
      }
    }
  }

  bool is_ref_key(Span key) const {
    // The usual spelling is compared undecoded; only a key with a backslash is worth decoding.
    auto raw = m_text.substr(key.begin, key.end - key.begin);
    return raw == "\"$ref\"" ||
           (raw.find('\\') != std::string_view::npos && decoded(key) == "$ref");
  }

  // Recurses no deeper than the kept pointers have tokens, since a whole value is copied at once,
  // however deep it nests.
  void write(const Kept& node, std::string& out) {
    if (node.whole) {
      out += m_text.substr(node.value.begin, node.value.end - node.value.begin);
      return;
    }
    const auto& members = table(node.value).members;
    out += '{';
    bool first = true;
    for (const auto& [index, child] : node.members) {
      if (!first) out += ',';
      first = false;
      out += members[index].raw_key;
      out += ':';
      write(child, out);
    }
    out += '}';
  }
};

DocumentPruner::DocumentPruner(std::string_view document)
    : m_index(std::make_unique<Index>(document)) {}

// The destructor and the moves are defined here because unique_ptr needs the complete Index to
// delete it.
DocumentPruner::~DocumentPruner() = default;
DocumentPruner::DocumentPruner(DocumentPruner&&) noexcept = default;
DocumentPruner& DocumentPruner::operator=(DocumentPruner&&) noexcept = default;

// A pruner that was moved from has no index and must not be asked.
std::string DocumentPruner::pruned(const Operation& operation) {
  return m_index->pruned(operation);
}

// Indexes the document for this one call; for several operations, a DocumentPruner that is kept
// reuses its tables.
std::string pruned_document(std::string_view document, const Operation& operation) {
  return DocumentPruner(document).pruned(operation);
}

}  // namespace corvane_ai::documents
