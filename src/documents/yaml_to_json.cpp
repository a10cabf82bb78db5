#include "documents/yaml_to_json.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libfyaml.h>

#include "documents/yaml_precheck.hpp"
#include "documents/yaml_scalar.hpp"
#include "error.hpp"
#include "system/huge_pages.hpp"
#include "text/json.hpp"

namespace corvane_ai::documents {

namespace {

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
    std::string json(negative && digits != "0" ? "-" : "");
    json += digits;
    return {Kind::Number, std::move(json)};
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

std::string_view text_of(fy_token* token) {
  if (token == nullptr) return {};
  std::size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

std::string mark_text(const fy_mark& mark) {
  return fmt::format("line {} column {}", mark.line + 1, mark.column + 1);
}

// libfyaml's event parser over a string, YAML 1.2 unless the document says
// otherwise.
class Parser {
 public:
  class Event {
   public:
    Event(fy_parser* parser, fy_event* event) : m_parser(parser), m_event(event) {}
    ~Event() { fy_parser_event_free(m_parser, m_event); }
    Event(Event&& other) noexcept
        : m_parser(other.m_parser), m_event(std::exchange(other.m_event, nullptr)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    Event& operator=(Event&&) = delete;
    fy_event* get() const { return m_event; }
    explicit operator bool() const { return m_event != nullptr; }

   private:
    fy_parser* m_parser;
    fy_event* m_event;
  };

  explicit Parser(std::string_view text) {
    // Errors are collected, never printed: some reach the output function
    // even when collecting.
    fy_diag_cfg diag_cfg{};
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = [](fy_diag*, void*, const char*, std::size_t) {};
    m_diag = fy_diag_create(&diag_cfg);
    if (m_diag == nullptr) throw Error("the YAML parser could not be created");
    fy_diag_set_collect_errors(m_diag, true);
    fy_parse_cfg cfg{};
    cfg.flags =
        static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
    cfg.diag = m_diag;
    m_parser = fy_parser_create(&cfg);
    if (m_parser == nullptr || fy_parser_set_string(m_parser, text.data(), text.size()) != 0) {
      release();
      throw Error("the YAML parser could not be created");
    }
  }
  ~Parser() { release(); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; an empty one at the end of the stream.
  Event next() {
    Event event(m_parser, fy_parser_parse(m_parser));
    if (!event && fy_parser_get_stream_error(m_parser)) fail();
    return event;
  }

 private:
  void release() {
    // Dropping the last reference does not free collected errors; they hold
    // tokens, so they go while the parser still exists.
    fy_diag_reset_error(m_diag);
    if (m_parser != nullptr) fy_parser_destroy(m_parser);
    fy_diag_unref(m_diag);
  }

  // The first error collected says where the text stopped reading.
  [[noreturn]] void fail() {
    void* iterator = nullptr;
    const fy_diag_error* error = fy_diag_errors_iterate(m_diag, &iterator);
    if (error == nullptr) throw Error("the text is not valid YAML");
    throw Error(fmt::format("{} at line {} column {}", error->msg, error->line, error->column));
  }

  fy_parser* m_parser = nullptr;
  fy_diag* m_diag = nullptr;
};

// The end of the value that starts at `at` in compact JSON text: just past a
// string or collection, at the separator after anything else.
std::size_t value_end(std::string_view json, std::size_t at) {
  std::size_t depth = 0;
  bool in_string = false;
  for (; at < json.size(); ++at) {
    char c = json[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return at + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;
      if (--depth == 0) return at + 1;
    } else if ((c == ',' || c == ':') && depth == 0) {
      return at;
    }
  }
  return at;
}

// Calls visit(key, value) with the JSON text of each member of a compact
// JSON object.
template <typename Visit>
void for_each_member(std::string_view object, Visit visit) {
  std::size_t at = 1;
  while (at < object.size() && object[at] != '}') {
    auto key_end = value_end(object, at);
    auto value_start = key_end + 1;
    auto end = value_end(object, value_start);
    visit(object.substr(at, key_end - at), object.substr(value_start, end - value_start));
    at = end + (object[end] == ',' ? 1 : 0);
  }
}

// Streams libfyaml events into compact JSON text.
class YamlConverter {
 public:
  YamlConverter(std::string_view text, const system::ReadPast& read_past)
      : m_text(text),
        m_read_past(read_past),
        m_parser(text),
        // Aliases may repeat large nodes; stop runaway expansion (the
        // "billion laughs") long before memory runs out.
        m_limit(std::max<std::size_t>(64u << 20, text.size() * 16)),
        m_out(system::output_buffer(text.size() + text.size() / 4)) {}

  std::string convert() {
    precheck_yaml(m_text);
    int documents = 0;
    while (auto holder = m_parser.next()) {
      auto& event = *holder.get();
      m_event = &event;
      if (++m_events % 4096 == 0) tell_progress();
      switch (event.type) {
        case FYET_DOCUMENT_START:
          if (++documents > 1) {
            throw Error(fmt::format(
                "more than one document in the YAML stream is not supported, at {}", where()));
          }
          break;
        case FYET_SCALAR:
          scalar(event);
          break;
        case FYET_ALIAS:
          alias(event);
          break;
        case FYET_MAPPING_START:
          start_collection(event.mapping_start.anchor, true);
          break;
        case FYET_SEQUENCE_START:
          start_collection(event.sequence_start.anchor, false);
          break;
        case FYET_MAPPING_END:
        case FYET_SEQUENCE_END:
          end_collection();
          break;
        default:
          break;
      }
      if (const fy_mark* end = fy_event_end_mark(&event)) m_previous_end = end->input_pos;
      check_size(0);
    }
    if (documents == 0) m_out = "null";
    return std::move(m_out);
  }

 private:
  // What a collection's text becomes: part of the output, or a source of
  // merged keys. A merge key `<<` takes a mapping, an alias to one, or a
  // sequence of those; the sequence itself writes nothing.
  enum class Role { Value, MergeSequence, MergeMapping };

  // A key by the place of its JSON text in m_out: the keys of large mappings
  // are found again without copies of them.
  struct KeyRef {
    std::size_t offset;
    std::size_t size;
  };
  struct KeyHash {
    const std::string* out;
    std::size_t operator()(KeyRef key) const {
      return std::hash<std::string_view>{}({out->data() + key.offset, key.size});
    }
  };
  struct KeyEqual {
    const std::string* out;
    bool operator()(KeyRef a, KeyRef b) const {
      return std::string_view(out->data() + a.offset, a.size) ==
             std::string_view(out->data() + b.offset, b.size);
    }
  };
  using KeySet = std::unordered_set<KeyRef, KeyHash, KeyEqual>;

  struct Frame {
    bool mapping = false;
    int column = 0;  // where a block collection's entries start
    bool expecting_key = true;
    bool merge_seen = false;  // the mapping has a `<<` key
    bool merge_next = false;  // its value comes next
    Role role = Role::Value;
    std::size_t merge_into = 0;  // the frame a MergeMapping merges into
    std::size_t count = 0;
    std::size_t start = 0;  // offset of the collection's text in m_out
    std::string anchor;
    // Keys seen, as positions of their JSON text in m_out; a hash set takes
    // over in large mappings.
    std::vector<KeyRef> keys;
    KeySet key_set;
    // The JSON text of the mappings to merge, earlier ones first.
    std::vector<std::string> merges;
  };

  // A collection's anchor names its text in m_out, which only grows, until
  // that text is cut out as a merge source; then it keeps a copy, as a
  // scalar's does (whose text also differs as a key).
  struct Anchor {
    std::size_t start = 0;
    std::size_t size = 0;
    std::optional<std::string> copy;  // JSON text held outside m_out
    std::optional<std::string> key;   // a scalar's text as a key
  };

  // Every byte the conversion makes counts against the limit, copies held for
  // anchors and merges included, and is counted before it is made.
  void check_size(std::size_t more) const {
    if (m_out.size() + m_held + more > m_limit) {
      throw Error("the document expands to more than the size limit through aliases");
    }
  }

  // Where the event being converted starts; looked up only for an error, as
  // copying every event's place cost a tenth of the conversion's own time.
  std::string where() const {
    const fy_mark* mark = m_event != nullptr ? fy_event_start_mark(m_event) : nullptr;
    return mark != nullptr ? mark_text(*mark) : "the end of the text";
  }

  void tell_progress() {
    constexpr std::size_t k_step = 1 << 20;
    const fy_mark* mark = fy_event_start_mark(m_event);
    if (!m_read_past || mark == nullptr || mark->input_pos < m_told + k_step) return;
    m_told = mark->input_pos;
    m_read_past(m_told);
  }

  Frame* top() { return m_depth == 0 ? nullptr : &m_frames[m_depth - 1]; }

  bool at_key() {
    auto* frame = top();
    return frame != nullptr && frame->mapping && frame->expecting_key;
  }

  // The frame whose merge key the next value belongs to, if any.
  Frame* merge_target() {
    auto* frame = top();
    if (frame == nullptr) return nullptr;
    if (frame->merge_next) return frame;
    if (frame->role == Role::MergeSequence) return &m_frames[m_depth - 2];
    return nullptr;
  }

  // Ends the value of a `<<` key given directly.
  void merge_value_taken() {
    auto* frame = top();
    if (frame != nullptr && frame->merge_next) {
      frame->merge_next = false;
      frame->expecting_key = true;
    }
  }

  [[noreturn]] void fail_merge() const {
    throw Error(fmt::format(
        "a merge key `<<` takes a mapping, an alias to one or a sequence of those, at {}",
        where()));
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

  // Whether the key written at m_out[start, start + length) is new in the
  // frame; a new one is remembered.
  bool remember_key(Frame& frame, std::size_t start, std::size_t length) {
    KeyRef written{start, length};
    constexpr std::size_t k_linear_limit = 16;
    if (frame.keys.size() < k_linear_limit) {
      KeyEqual equal{&m_out};
      for (auto key : frame.keys) {
        if (equal(key, written)) return false;
      }
      frame.keys.push_back(written);
      if (frame.keys.size() == k_linear_limit)
        frame.key_set.insert(frame.keys.begin(), frame.keys.end());
      return true;
    }
    return frame.key_set.insert(written).second;
  }

  void key(std::string_view text) {
    auto& frame = *top();
    if (frame.count++ > 0) m_out += ',';
    std::size_t start = m_out.size();
    text::append_json_string(m_out, text);
    std::size_t length = m_out.size() - start;
    if (!remember_key(frame, start, length)) {
      throw Error(
          fmt::format("duplicate mapping key {} at {}", m_out.substr(start, length), where()));
    }
    m_out += ':';
    frame.expecting_key = false;
  }

  // Appends the members of the frame's merge sources that it lacks: its own
  // keys win, and earlier sources over later ones.
  void merge(Frame& frame) {
    for (const auto& source : frame.merges) {
      for_each_member(source, [&](std::string_view key, std::string_view value) {
        check_size(key.size() + value.size() + 2);
        std::size_t before = m_out.size();
        if (frame.count > 0) m_out += ',';
        std::size_t start = m_out.size();
        m_out += key;
        if (!remember_key(frame, start, key.size())) {
          m_out.resize(before);
          return;
        }
        ++frame.count;
        m_out += ':';
        m_out += value;
      });
      m_held -= source.size();
    }
  }

  void add_merge_source(Frame& target, std::string text) {
    if (!text.starts_with('{')) fail_merge();
    m_held += text.size();
    target.merges.push_back(std::move(text));
  }

  void set_anchor(const std::string& name, Anchor anchor) {
    auto& slot = m_anchors[name];
    if (slot.copy) m_held -= slot.copy->size();
    if (slot.key) m_held -= slot.key->size();
    if (anchor.copy) m_held += anchor.copy->size();
    if (anchor.key) m_held += anchor.key->size();
    slot = std::move(anchor);
  }

  // The scalar's value, read from its source text: libfyaml says where it
  // lies and in which style, the text is decoded here.
  std::string_view value_of(const fy_event& event) {
    fy_token* token = event.scalar.value;
    const fy_mark* start = token != nullptr ? fy_token_start_mark(token) : nullptr;
    const fy_mark* end = token != nullptr ? fy_token_end_mark(token) : nullptr;
    if (start == nullptr || end == nullptr || end->input_pos < start->input_pos) return {};
    auto source = m_text.substr(start->input_pos, end->input_pos - start->input_pos);
    switch (fy_token_scalar_style(token)) {
      case FYSS_SINGLE_QUOTED:
        return yaml::single_quoted_scalar(source, m_scalar);
      case FYSS_DOUBLE_QUOTED:
        try {
          return yaml::double_quoted_scalar(source, m_scalar);
        } catch (const Error& error) {
          throw Error(fmt::format("{} at {}", error.message(), where()));
        }
      case FYSS_LITERAL:
      case FYSS_FOLDED:
        return block_value(event, start->input_pos, source);
      default:
        return yaml::plain_scalar(source, m_scalar);
    }
  }

  // A block scalar's header lies after whatever came before it (the last
  // event, the scalar's own tag and anchor) and before its first line.
  std::string_view block_value(const fy_event& event, std::size_t content_start,
                               std::string_view content) {
    std::size_t from = m_previous_end;
    for (fy_token* property : {event.scalar.tag, event.scalar.anchor}) {
      const fy_mark* end = property != nullptr ? fy_token_end_mark(property) : nullptr;
      if (end != nullptr) from = std::max(from, end->input_pos);
    }
    auto at = yaml::find_block_header(m_text, from, content_start);
    if (at == std::string_view::npos) {
      throw Error(fmt::format("the block scalar at {} has no header", where()));
    }
    int parent_indent = m_depth == 0 ? -1 : top()->column;
    bool ends_text = content_start + content.size() == m_text.size();
    return yaml::block_scalar(content, yaml::block_header(m_text.substr(at)), parent_indent,
                              ends_text, m_scalar);
  }

  void scalar(fy_event& event) {
    const auto& data = event.scalar;
    auto value = value_of(event);
    bool plain = data.value == nullptr || fy_token_scalar_style(data.value) == FYSS_PLAIN;
    auto tag = text_of(data.tag);
    if (at_key() && plain && tag.empty() && value == "<<") {
      auto& frame = *top();
      if (frame.merge_seen) {
        throw Error(fmt::format("duplicate mapping key \"<<\" at {}", where()));
      }
      frame.merge_seen = frame.merge_next = true;
      frame.expecting_key = false;
      return;
    }
    if (merge_target() != nullptr) fail_merge();
    Resolved resolved = resolve(value, tag, plain);
    bool text = resolved.kind == Resolved::Kind::String;
    std::string_view key_text =
        text || resolved.kind == Resolved::Kind::NotANumber ? value : resolved.json;
    if (at_key()) {
      key(key_text);
    } else {
      before_value();
      if (text) {
        text::append_json_string(m_out, value);
      } else {
        m_out += resolved.json;
      }
    }
    if (data.anchor != nullptr) {
      std::string json;
      if (text) {
        text::append_json_string(json, value);
      } else {
        json = resolved.json;
      }
      set_anchor(std::string(text_of(data.anchor)),
                 Anchor{0, 0, std::move(json), std::string(key_text)});
    }
  }

  Resolved resolve(std::string_view value, std::string_view tag, bool plain) const {
    using Kind = Resolved::Kind;
    if (tag.empty()) return plain ? resolve_plain(value) : Resolved{Kind::String, {}};
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return {Kind::String, {}};
    if (!tag.starts_with(k_tag_prefix)) {
      // Application tags carry no meaning for JSON; the value stays as written.
      return plain ? resolve_plain(value) : Resolved{Kind::String, {}};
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
      throw Error(fmt::format("invalid value `{}` for tag !!{} at {}", value, type, where()));
    }
    return resolved;
  }

  void alias(fy_event& event) {
    auto name = std::string(text_of(event.alias.anchor));
    auto it = m_anchors.find(name);
    if (it == m_anchors.end()) {
      throw Error(fmt::format("unknown anchor `{}` at {}", name, where()));
    }
    const auto& anchor = it->second;
    if (at_key()) {
      if (!anchor.key) {
        throw Error(fmt::format("mapping key at {} is not a scalar", where()));
      }
      key(*anchor.key);
      return;
    }
    if (auto* target = merge_target()) {
      if (anchor.key) fail_merge();
      check_size(anchor.copy ? anchor.copy->size() : anchor.size);
      add_merge_source(*target,
                       anchor.copy ? *anchor.copy : m_out.substr(anchor.start, anchor.size));
      merge_value_taken();
      return;
    }
    before_value();
    if (anchor.copy) {
      check_size(anchor.copy->size());
      m_out += *anchor.copy;
    } else {
      check_size(anchor.size);
      // Appending part of itself is safe: the source is read before the
      // string lets go of a buffer it outgrows.
      m_out.append(m_out, anchor.start, anchor.size);
    }
  }

  void start_collection(fy_token* anchor, bool mapping) {
    const fy_mark* start = fy_event_start_mark(m_event);
    if (at_key()) throw Error(fmt::format("mapping key at {} is not a scalar", where()));
    if (m_depth == k_max_yaml_depth) {
      throw Error(fmt::format("nesting deeper than {} levels at {}", k_max_yaml_depth, where()));
    }
    auto role = Role::Value;
    std::size_t merge_into = 0;
    if (auto* target = merge_target()) {
      if (!mapping && top()->role == Role::MergeSequence) fail_merge();
      role = mapping ? Role::MergeMapping : Role::MergeSequence;
      merge_into = static_cast<std::size_t>(target - m_frames.data());
      merge_value_taken();
      if (mapping) ++m_open_merge_mappings;
    } else {
      before_value();
    }
    if (m_depth == m_frames.size()) {
      m_frames.push_back(Frame{.key_set = KeySet(0, KeyHash{&m_out}, KeyEqual{&m_out})});
    }
    auto& frame = m_frames[m_depth++];
    frame.mapping = mapping;
    frame.column = start != nullptr ? start->column : 0;
    frame.expecting_key = true;
    frame.merge_seen = frame.merge_next = false;
    frame.role = role;
    frame.merge_into = merge_into;
    frame.count = 0;
    frame.start = m_out.size();
    frame.anchor = anchor != nullptr ? text_of(anchor) : "";
    frame.keys.clear();
    // Clearing zeroes every bucket, and a frame reused after a large mapping
    // keeps that mapping's buckets: only a set in use is cleared.
    if (!frame.key_set.empty()) frame.key_set.clear();
    frame.merges.clear();
    if (role != Role::MergeSequence) m_out += mapping ? '{' : '[';
  }

  void end_collection() {
    auto& frame = *top();
    if (frame.role == Role::MergeSequence) {
      --m_depth;
      return;
    }
    if (!frame.merges.empty()) merge(frame);
    m_out += frame.mapping ? '}' : ']';
    if (!frame.anchor.empty()) {
      set_anchor(frame.anchor, Anchor{frame.start, m_out.size() - frame.start, {}, {}});
      if (m_open_merge_mappings > 0) m_cut_candidates.push_back(frame.anchor);
    }
    --m_depth;
    if (frame.role == Role::MergeMapping) cut_merge_source(frame);
  }

  // Moves a mapping given inline as a merge source out of the output into the
  // mapping it merges into; anchors on text cut out keep copies.
  void cut_merge_source(const Frame& frame) {
    for (const auto& name : m_cut_candidates) {
      auto& anchor = m_anchors[name];
      if (anchor.copy || anchor.start < frame.start) continue;
      set_anchor(name, Anchor{0, 0, m_out.substr(anchor.start, anchor.size), {}});
    }
    add_merge_source(m_frames[frame.merge_into], m_out.substr(frame.start));
    m_out.resize(frame.start);
    if (--m_open_merge_mappings == 0) m_cut_candidates.clear();
  }

  std::string_view m_text;
  const system::ReadPast& m_read_past;
  std::size_t m_events = 0;
  std::size_t m_told = 0;  // where m_read_past was last told
  Parser m_parser;
  std::size_t m_limit;
  std::string m_out;
  std::size_t m_held = 0;       // bytes of copies outside m_out
  std::vector<Frame> m_frames;  // reused across collections; m_depth are live
  std::size_t m_depth = 0;
  std::unordered_map<std::string, Anchor> m_anchors;
  fy_event* m_event = nullptr;     // the event being converted
  std::size_t m_previous_end = 0;  // where the event before it ends
  std::string m_scalar;            // a scalar's value where it is not its source text
  std::size_t m_open_merge_mappings = 0;
  // Anchors ended while an inline merge source is open: their text may be
  // cut out of m_out.
  std::vector<std::string> m_cut_candidates;
};

}  // namespace

std::string yaml_to_json(std::string_view text, const system::ReadPast& read_past) {
  return YamlConverter(text, read_past).convert();
}

}  // namespace corvane_ai::documents
