#include "inputs/yaml_to_json.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml.h>

#include "error.hpp"
#include "util/huge_pages.hpp"
#include "util/json.hpp"

namespace corvane_ai::inputs {

namespace {

// Documents nest far less than this; deeper nesting only costs time (libyaml
// is quadratic in the depth of flow collections) and stack.
constexpr std::size_t k_max_depth = 1000;

// A plain scalar resolved under the YAML 1.2 core schema.
struct Resolved {
  enum class Kind { Null, Bool, Number, NotANumber, String } kind;
  std::string json;  // the JSON text for every kind but String
};

bool all_of_set(std::string_view text, std::string_view set) {
  return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

constexpr std::string_view k_decimal = "0123456789";

// Digits in base 8 or 16 as a decimal numeral of any length.
std::string to_decimal(std::string_view digits, unsigned base) {
  std::vector<unsigned> decimal{0};  // least significant first
  for (char c : digits) {
    unsigned carry =
        static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    for (auto& d : decimal) {
      unsigned v = d * base + carry;
      d = v % 10;
      carry = v / 10;
    }
    for (; carry > 0; carry /= 10) decimal.push_back(carry % 10);
  }
  while (decimal.size() > 1 && decimal.back() == 0) decimal.pop_back();
  std::string out;
  for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) out += static_cast<char>('0' + *it);
  return out;
}

std::string_view strip_zeros(std::string_view digits) {
  auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, written
// as a JSON number with the same value.
std::optional<std::string> core_float(std::string_view text) {
  std::string out;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    if (text[0] == '-') out += '-';
    text.remove_prefix(1);
  }
  auto exponent_at = text.find_first_of("eE");
  auto mantissa = text.substr(0, exponent_at);
  auto dot = mantissa.find('.');
  auto whole = mantissa.substr(0, dot);
  auto fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!whole.empty() && !all_of_set(whole, k_decimal)) return std::nullopt;
  if (!fraction.empty() && !all_of_set(fraction, k_decimal)) return std::nullopt;
  out += whole.empty() ? "0" : strip_zeros(whole);
  if (dot != std::string_view::npos) {
    out += '.';
    out += fraction.empty() ? std::string_view("0") : fraction;
  }
  if (exponent_at != std::string_view::npos) {
    auto exponent = text.substr(exponent_at + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
      sign = exponent[0];
      exponent.remove_prefix(1);
    }
    if (!all_of_set(exponent, k_decimal)) return std::nullopt;
    out += "e" + sign + std::string(exponent);
  }
  return out;
}

Resolved resolve_plain(std::string_view text) {
  using Kind = Resolved::Kind;
  // Most plain scalars are words; nothing else can start with another character.
  static constexpr auto k_first = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("~nNtTfF+-.0123456789")) table[c] = true;
    return table;
  }();
  if (!text.empty() && !k_first[static_cast<unsigned char>(text[0])]) return {Kind::String, {}};
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return {Kind::Null, "null"};
  }
  if (text == "true" || text == "True" || text == "TRUE") return {Kind::Bool, "true"};
  if (text == "false" || text == "False" || text == "FALSE") return {Kind::Bool, "false"};
  auto unsigned_part = text;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    unsigned_part.remove_prefix(1);
  }
  if (all_of_set(unsigned_part, k_decimal)) {
    auto digits = strip_zeros(unsigned_part);
    return {Kind::Number, (negative && digits != "0" ? "-" : "") + std::string(digits)};
  }
  // Changing the base takes time quadratic in the length; longer numerals
  // than any real document holds stay text as written.
  constexpr std::size_t k_max_radix_digits = 1000;
  if (text.size() > 2 && text.starts_with("0o") && all_of_set(text.substr(2), "01234567")) {
    if (text.size() - 2 > k_max_radix_digits) return {Kind::String, {}};
    return {Kind::Number, to_decimal(text.substr(2), 8)};
  }
  if (text.size() > 2 && text.starts_with("0x") &&
      all_of_set(text.substr(2), "0123456789abcdefABCDEF")) {
    if (text.size() - 2 > k_max_radix_digits) return {Kind::String, {}};
    return {Kind::Number, to_decimal(text.substr(2), 16)};
  }
  // Infinities and NaN have no JSON form; like JSON serialisers, write null.
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF" ||
      text == ".nan" || text == ".NaN" || text == ".NAN") {
    return {Kind::NotANumber, "null"};
  }
  if (auto number = core_float(text)) return {Kind::Number, std::move(*number)};
  return {Kind::String, {}};
}

constexpr std::string_view k_tag_prefix = "tag:yaml.org,2002:";

struct YamlParser {
  YamlParser() { yaml_parser_initialize(&parser); }
  ~YamlParser() { yaml_parser_delete(&parser); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;
  yaml_parser_t parser;
};

struct YamlEvent {
  ~YamlEvent() { yaml_event_delete(&event); }
  yaml_event_t event;
};

std::string mark_text(const yaml_mark_t& mark) {
  return fmt::format("line {} column {}", mark.line + 1, mark.column + 1);
}

// libyaml follows YAML 1.1, where NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR
// break lines; in YAML 1.2 they are ordinary characters. libyaml reads them as
// stand-ins of the same length instead, so that positions stay the same, and
// scalars that held one get their characters back (see YamlConverter::restore).
constexpr std::string_view k_nel = "\xC2\x85";
constexpr std::string_view k_short_stand_in = "\xDF\xBF";     // U+07FF
constexpr std::string_view k_long_stand_in = "\xEE\x80\x80";  // U+E000

// The NEL, LS or PS sequence at the start of `text`, or an empty view.
std::string_view unicode_break(std::string_view text) {
  if (text.starts_with(k_nel)) return text.substr(0, 2);
  if (text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9"))
    return text.substr(0, 3);
  return {};
}

// The stand-in at the start of `text`, or an empty view.
std::string_view stand_in(std::string_view text) {
  if (text.starts_with(k_short_stand_in)) return k_short_stand_in;
  if (text.starts_with(k_long_stand_in)) return k_long_stand_in;
  return {};
}

// Streams libyaml events into compact JSON text.
class YamlConverter {
 public:
  explicit YamlConverter(std::string_view text)
      : m_text(text),
        // Aliases may repeat large nodes; stop runaway expansion (the
        // "billion laughs") long before memory runs out.
        m_limit(std::max<std::size_t>(64u << 20, text.size() * 16)) {
    m_out.reserve(text.size() + text.size() / 4 + 16);
    util::prefer_huge_pages(m_out);
  }

  std::string convert() {
    yaml_parser_set_input(&m_parser.parser, &YamlConverter::read, this);
    int documents = 0;
    while (true) {
      YamlEvent holder;
      auto& event = holder.event;
      if (!yaml_parser_parse(&m_parser.parser, &event)) fail_parse();
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          if (documents == 0) m_out = "null";
          return std::move(m_out);
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) {
            throw Error(
                fmt::format("more than one document in the YAML stream is not supported, at {}",
                            mark_text(event.start_mark)));
          }
          break;
        case YAML_SCALAR_EVENT:
          scalar(event);
          break;
        case YAML_ALIAS_EVENT:
          alias(event);
          break;
        case YAML_MAPPING_START_EVENT:
          start_collection(event, event.data.mapping_start.anchor, true);
          break;
        case YAML_SEQUENCE_START_EVENT:
          start_collection(event, event.data.sequence_start.anchor, false);
          break;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT:
          end_collection();
          break;
        default:
          break;
      }
      check_size(0);
    }
  }

 private:
  struct Frame {
    bool mapping = false;
    bool expecting_key = true;
    std::size_t count = 0;
    std::size_t start = 0;  // offset of the collection's text in m_out
    std::string anchor;
    // Keys seen, as positions of their JSON text in m_out; a hash set takes
    // over in large mappings.
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    std::unordered_set<std::string> key_set;
  };

  // A collection's anchor names its text in m_out, which only grows; a
  // scalar's keeps its own copies, as its text differs as a key.
  struct Anchor {
    std::size_t start = 0;
    std::size_t size = 0;
    std::optional<std::pair<std::string, std::string>> scalar;  // JSON text, key text
  };

  // libyaml's input: the text with NEL, LS and PS replaced by stand-ins.
  static int read(void* data, unsigned char* buffer, std::size_t size, std::size_t* size_read) {
    auto& self = *static_cast<YamlConverter*>(data);
    auto text = self.m_text;
    std::size_t begin = self.m_read;
    std::size_t end = begin + std::min(size, text.size() - begin);
    std::memcpy(buffer, text.data() + begin, end - begin);
    // A sequence may straddle two reads: look back far enough to finish one.
    std::size_t from = begin >= 2 ? begin - 2 : 0;
    for (unsigned char lead : {0xC2, 0xE2}) {
      for (auto at = from; at < end; ++at) {
        auto* found_at = std::memchr(text.data() + at, lead, end - at);
        if (found_at == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found_at) - text.data());
        auto found = unicode_break(text.substr(at));
        if (found.empty()) continue;
        auto replacement = found.size() == 2 ? k_short_stand_in : k_long_stand_in;
        for (std::size_t k = 0; k < found.size(); ++k) {
          if (at + k >= begin && at + k < end) buffer[at + k - begin] = replacement[k];
        }
        if (at >= begin) self.m_breaks.push_back(at);
      }
    }
    // Byte offsets, in order, become the character indexes libyaml marks use.
    auto fresh = self.m_breaks.begin() + static_cast<std::ptrdiff_t>(self.m_converted_breaks);
    std::sort(fresh, self.m_breaks.end());
    for (; fresh != self.m_breaks.end(); ++fresh) {
      *fresh = self.character_index(self.m_read_position, *fresh);
    }
    self.m_converted_breaks = self.m_breaks.size();
    self.m_read = end;
    *size_read = end - begin;
    return 1;
  }

  // A byte offset in m_text with its character index, moved forward to the
  // offsets asked for, so that a run of growing requests costs one pass.
  struct Position {
    std::size_t bytes = 0;
    std::size_t characters = 0;
  };

  bool continuation(std::size_t offset) const {
    return (static_cast<unsigned char>(m_text[offset]) & 0xC0) == 0x80;
  }

  std::size_t character_index(Position& at, std::size_t offset) const {
    if (offset < at.bytes) at = {};
    for (; at.bytes < offset; ++at.bytes) at.characters += continuation(at.bytes) ? 0 : 1;
    return at.characters;
  }

  std::size_t byte_offset(Position& at, std::size_t index) const {
    if (index < at.characters) at = {};
    while (at.characters < index && at.bytes < m_text.size()) {
      ++at.bytes;
      while (at.bytes < m_text.size() && continuation(at.bytes)) ++at.bytes;
      ++at.characters;
    }
    return at.bytes;
  }

  // Puts back the NEL, LS and PS characters of a scalar whose source held
  // some. Each stand-in in the value comes from one thing in the source, in
  // the same order: a replaced character, a stand-in written as it is, or in
  // a double-quoted scalar an escape that makes one.
  std::string restore(std::string_view value, const yaml_event_t& event) {
    auto first = byte_offset(m_scalar_position, event.start_mark.index);
    auto source =
        m_text.substr(first, byte_offset(m_scalar_position, event.end_mark.index) - first);
    bool escapes = event.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    std::vector<std::string_view> origins;
    for (std::size_t at = 0; at < source.size(); ++at) {
      auto rest = source.substr(at);
      if (auto found = unicode_break(rest); !found.empty()) {
        origins.push_back(found);
      } else if (auto same = stand_in(rest); !same.empty()) {
        origins.push_back(same);
      } else if (escapes && rest.size() > 1 && rest[0] == '\\') {
        std::size_t digits = rest[1] == 'x' ? 2 : rest[1] == 'u' ? 4 : rest[1] == 'U' ? 8 : 0;
        auto hex = std::string(rest.substr(2, digits));
        auto code = digits == 0 ? 0 : std::strtoul(hex.c_str(), nullptr, 16);
        if (code == 0x7FF) origins.push_back(k_short_stand_in);
        if (code == 0xE000) origins.push_back(k_long_stand_in);
        at += 1 + digits;
      }
    }
    std::string out;
    out.reserve(value.size());
    std::size_t next = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
      auto same = stand_in(value.substr(at));
      if (same.empty() || next == origins.size()) {
        out += value[at];
        continue;
      }
      out += origins[next++];
      at += same.size() - 1;
    }
    return out;
  }

  // Whether a NEL, LS or PS was replaced within the scalar's source.
  bool holds_break(const yaml_event_t& event) {
    while (m_next_break < m_breaks.size() && m_breaks[m_next_break] < event.start_mark.index) {
      ++m_next_break;
    }
    return m_next_break < m_breaks.size() && m_breaks[m_next_break] < event.end_mark.index;
  }

  [[noreturn]] void fail_parse() const {
    const auto& p = m_parser.parser;
    std::string problem = p.problem != nullptr ? p.problem : "unknown error";
    if (p.error == YAML_READER_ERROR) {
      throw Error(fmt::format("{} at byte offset {}", problem, p.problem_offset));
    }
    std::string message = fmt::format("{} at {}", problem, mark_text(p.problem_mark));
    if (p.context != nullptr)
      message += fmt::format(", {} at {}", p.context, mark_text(p.context_mark));
    throw Error(message);
  }

  // Every byte the conversion makes counts against the limit, copies held for
  // anchors included, and is counted before it is made.
  void check_size(std::size_t more) const {
    if (m_out.size() + m_held + more > m_limit) {
      throw Error("the document expands to more than the size limit through aliases");
    }
  }

  Frame* top() { return m_depth == 0 ? nullptr : &m_frames[m_depth - 1]; }

  bool at_key() {
    auto* frame = top();
    return frame != nullptr && frame->mapping && frame->expecting_key;
  }

  // Separator before a value; in a mapping the value follows its key.
  void before_value() {
    auto* frame = top();
    if (frame == nullptr) return;
    if (frame->mapping) {
      frame->expecting_key = true;
    } else if (frame->count++ > 0) {
      m_out += ',';
    }
  }

  void key(std::string_view text, const yaml_mark_t& mark) {
    auto& frame = *top();
    if (frame.count++ > 0) m_out += ',';
    std::size_t start = m_out.size();
    util::append_json_string(m_out, text);
    std::size_t length = m_out.size() - start;
    std::string_view written(m_out.data() + start, length);
    constexpr std::size_t k_linear_limit = 16;
    bool duplicate = false;
    if (frame.keys.size() < k_linear_limit) {
      for (auto [offset, size] : frame.keys) {
        if (std::string_view(m_out.data() + offset, size) == written) duplicate = true;
      }
      frame.keys.emplace_back(start, length);
      if (frame.keys.size() == k_linear_limit) {
        for (auto [offset, size] : frame.keys) frame.key_set.emplace(m_out.data() + offset, size);
      }
    } else {
      duplicate = !frame.key_set.emplace(written).second;
    }
    if (duplicate) {
      throw Error(fmt::format("duplicate mapping key {} at {}", written, mark_text(mark)));
    }
    m_out += ':';
    frame.expecting_key = false;
  }

  void scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    std::string_view value(reinterpret_cast<const char*>(data.value), data.length);
    std::string restored;
    if (!m_breaks.empty() && holds_break(event)) value = restored = restore(value, event);
    std::string_view tag = data.tag != nullptr ? reinterpret_cast<const char*>(data.tag) : "";
    Resolved resolved = resolve(value, tag, data.style, event.start_mark);
    bool text = resolved.kind == Resolved::Kind::String;
    std::string_view key_text =
        text || resolved.kind == Resolved::Kind::NotANumber ? value : resolved.json;
    if (at_key()) {
      key(key_text, event.start_mark);
    } else {
      before_value();
      if (text) {
        util::append_json_string(m_out, value);
      } else {
        m_out += resolved.json;
      }
    }
    if (data.anchor != nullptr) {
      std::string json;
      if (text) {
        util::append_json_string(json, value);
      } else {
        json = resolved.json;
      }
      auto& anchor = m_anchors[reinterpret_cast<const char*>(data.anchor)];
      if (anchor.scalar) m_held -= anchor.scalar->first.size() + anchor.scalar->second.size();
      m_held += json.size() + key_text.size();
      anchor = Anchor{0, 0, std::make_pair(std::move(json), std::string(key_text))};
    }
  }

  Resolved resolve(std::string_view value, std::string_view tag, yaml_scalar_style_t style,
                   const yaml_mark_t& mark) const {
    using Kind = Resolved::Kind;
    if (tag.empty()) {
      return style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(value) : Resolved{Kind::String, {}};
    }
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return {Kind::String, {}};
    if (!tag.starts_with(k_tag_prefix)) {
      // Application tags carry no meaning for JSON; the value stays as written.
      return style == YAML_PLAIN_SCALAR_STYLE ? resolve_plain(value) : Resolved{Kind::String, {}};
    }
    auto type = tag.substr(k_tag_prefix.size());
    auto resolved = resolve_plain(value);
    bool fits =
        (type == "null" && resolved.kind == Kind::Null) ||
        (type == "bool" && resolved.kind == Kind::Bool) ||
        (type == "int" && resolved.kind == Kind::Number &&
         resolved.json.find_first_of(".e") == std::string::npos) ||
        (type == "float" && (resolved.kind == Kind::Number || resolved.kind == Kind::NotANumber));
    if (type != "null" && type != "bool" && type != "int" && type != "float") {
      return {Kind::String, {}};
    }
    if (!fits) {
      throw Error(
          fmt::format("invalid value `{}` for tag !!{} at {}", value, type, mark_text(mark)));
    }
    return resolved;
  }

  void alias(const yaml_event_t& event) {
    auto name = reinterpret_cast<const char*>(event.data.alias.anchor);
    auto it = m_anchors.find(name);
    if (it == m_anchors.end()) {
      throw Error(fmt::format("unknown anchor `{}` at {}", name, mark_text(event.start_mark)));
    }
    const auto& anchor = it->second;
    if (at_key()) {
      if (!anchor.scalar) {
        throw Error(fmt::format("mapping key at {} is not a scalar", mark_text(event.start_mark)));
      }
      key(anchor.scalar->second, event.start_mark);
      return;
    }
    before_value();
    if (anchor.scalar) {
      check_size(anchor.scalar->first.size());
      m_out += anchor.scalar->first;
    } else {
      check_size(anchor.size);
      // Appending part of itself is safe: the source is read before the
      // string lets go of a buffer it outgrows.
      m_out.append(m_out, anchor.start, anchor.size);
    }
  }

  void start_collection(const yaml_event_t& event, const yaml_char_t* anchor, bool mapping) {
    if (at_key()) {
      throw Error(fmt::format("mapping key at {} is not a scalar", mark_text(event.start_mark)));
    }
    if (m_depth == k_max_depth) {
      throw Error(fmt::format("nesting deeper than {} levels at {}", k_max_depth,
                              mark_text(event.start_mark)));
    }
    before_value();
    if (m_depth == m_frames.size()) m_frames.emplace_back();
    auto& frame = m_frames[m_depth++];
    frame.mapping = mapping;
    frame.expecting_key = true;
    frame.count = 0;
    frame.start = m_out.size();
    frame.anchor = anchor != nullptr ? reinterpret_cast<const char*>(anchor) : "";
    frame.keys.clear();
    frame.key_set.clear();
    m_out += mapping ? '{' : '[';
  }

  void end_collection() {
    auto& frame = *top();
    m_out += frame.mapping ? '}' : ']';
    if (!frame.anchor.empty()) {
      auto& anchor = m_anchors[frame.anchor];
      if (anchor.scalar) m_held -= anchor.scalar->first.size() + anchor.scalar->second.size();
      anchor = Anchor{frame.start, m_out.size() - frame.start, std::nullopt};
    }
    --m_depth;
  }

  std::string_view m_text;
  std::size_t m_limit;
  YamlParser m_parser;
  std::string m_out;
  std::size_t m_held = 0;       // bytes of anchor copies outside m_out
  std::vector<Frame> m_frames;  // reused across collections; m_depth are live
  std::size_t m_depth = 0;
  std::unordered_map<std::string, Anchor> m_anchors;
  std::size_t m_read = 0;  // bytes of m_text handed to libyaml
  // Character indexes of the NEL, LS and PS replaced so far, in order.
  std::vector<std::size_t> m_breaks;
  std::size_t m_converted_breaks = 0;  // those already indexes, not byte offsets
  std::size_t m_next_break = 0;
  Position m_read_position;
  Position m_scalar_position;
};

}  // namespace

std::string yaml_to_json(std::string_view text) { return YamlConverter(text).convert(); }

}  // namespace corvane_ai::inputs
