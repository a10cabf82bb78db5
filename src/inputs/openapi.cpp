#include "inputs/openapi.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
#include <yaml.h>

#include "error.hpp"
#include "logging/logging.hpp"
#include "util/json.hpp"

namespace corvane_ai::inputs::openapi {

namespace {

// ---------------------------------------------------------------- JSON

// RapidJSON output stream appending to a string.
struct StringSink {
  using Ch = char;
  std::string& out;
  void Put(char c) { out.push_back(c); }
  void Flush() {}
};

// Forwards reader events to the writer; numbers arrive as their source text
// and are written back unchanged.
class Minifier {
 public:
  explicit Minifier(rapidjson::Writer<StringSink>& writer) : m_writer(writer) {}

  bool Null() { return m_writer.Null(); }
  bool Bool(bool value) { return m_writer.Bool(value); }
  bool Int(int value) { return m_writer.Int(value); }
  bool Uint(unsigned value) { return m_writer.Uint(value); }
  bool Int64(std::int64_t value) { return m_writer.Int64(value); }
  bool Uint64(std::uint64_t value) { return m_writer.Uint64(value); }
  bool Double(double value) { return m_writer.Double(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return m_writer.RawValue(text, length, rapidjson::kNumberType);
  }
  // Strings are escaped like every other JSON text the program writes.
  bool String(const char* text, rapidjson::SizeType length, bool) {
    m_escaped.clear();
    util::append_json_string(m_escaped, std::string_view(text, length));
    return m_writer.RawValue(m_escaped.data(), m_escaped.size(), rapidjson::kStringType);
  }
  bool StartObject() { return m_writer.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return String(text, length, copy);
  }
  bool EndObject(rapidjson::SizeType count) { return m_writer.EndObject(count); }
  bool StartArray() { return m_writer.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return m_writer.EndArray(count); }

 private:
  rapidjson::Writer<StringSink>& m_writer;
  std::string m_escaped;
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  auto before = text.substr(0, offset);
  auto line = std::count(before.begin(), before.end(), '\n') + 1;
  auto last_break = before.rfind('\n');
  auto column = last_break == std::string_view::npos ? offset + 1 : offset - last_break;
  return {static_cast<std::size_t>(line), column};
}

// ---------------------------------------------------------------- YAML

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
  if (text.size() > 2 && text.starts_with("0o") && all_of_set(text.substr(2), "01234567")) {
    return {Kind::Number, to_decimal(text.substr(2), 8)};
  }
  if (text.size() > 2 && text.starts_with("0x") &&
      all_of_set(text.substr(2), "0123456789abcdefABCDEF")) {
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

// Streams libyaml events into compact JSON text.
class YamlConverter {
 public:
  explicit YamlConverter(std::string_view text)
      : m_text(text),
        // Aliases may repeat large nodes; stop runaway expansion (the
        // "billion laughs") long before memory runs out.
        m_limit(std::max<std::size_t>(64u << 20, text.size() * 16)) {
    m_out.reserve(text.size() + text.size() / 4 + 16);
  }

  std::string convert() {
    yaml_parser_set_input_string(
        &m_parser.parser, reinterpret_cast<const unsigned char*>(m_text.data()), m_text.size());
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
      if (m_out.size() > m_limit) {
        throw Error("the document expands to more than the size limit through aliases");
      }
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

  struct Anchor {
    std::string json;
    std::optional<std::string> key;  // for scalars: the text used as a mapping key
  };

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
    std::string_view tag = data.tag != nullptr ? reinterpret_cast<const char*>(data.tag) : "";
    Resolved resolved = resolve(value, tag, data.style, event.start_mark);
    std::string key_text =
        resolved.kind == Resolved::Kind::String || resolved.kind == Resolved::Kind::NotANumber
            ? std::string(value)
            : resolved.json;
    if (at_key()) {
      key(key_text, event.start_mark);
    } else {
      before_value();
      if (resolved.kind == Resolved::Kind::String) {
        util::append_json_string(m_out, value);
      } else {
        m_out += resolved.json;
      }
    }
    if (data.anchor != nullptr) {
      auto name = reinterpret_cast<const char*>(data.anchor);
      std::string json;
      if (resolved.kind == Resolved::Kind::String) {
        util::append_json_string(json, value);
      } else {
        json = resolved.json;
      }
      m_anchors[name] = Anchor{std::move(json), std::move(key_text)};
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
    if (at_key()) {
      if (!it->second.key) {
        throw Error(fmt::format("mapping key at {} is not a scalar", mark_text(event.start_mark)));
      }
      key(*it->second.key, event.start_mark);
    } else {
      before_value();
      m_out += it->second.json;
    }
  }

  void start_collection(const yaml_event_t& event, const yaml_char_t* anchor, bool mapping) {
    if (at_key()) {
      throw Error(fmt::format("mapping key at {} is not a scalar", mark_text(event.start_mark)));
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
      m_anchors[frame.anchor] = Anchor{m_out.substr(frame.start), std::nullopt};
    }
    --m_depth;
  }

  std::string_view m_text;
  std::size_t m_limit;
  YamlParser m_parser;
  std::string m_out;
  std::vector<Frame> m_frames;  // reused across collections; m_depth are live
  std::size_t m_depth = 0;
  std::unordered_map<std::string, Anchor> m_anchors;
};

}  // namespace

std::string minify_json(std::string_view text) {
  // A NUL byte would end RapidJSON's input early; it is never valid JSON.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    auto [line, column] = line_and_column(text, nul);
    throw Error(fmt::format("Invalid character NUL at line {} column {}", line, column));
  }
  std::string out;
  out.reserve(text.size());
  StringSink sink{out};
  rapidjson::Writer<StringSink> writer(sink);
  Minifier minifier(writer);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  constexpr unsigned k_flags = rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseIterativeFlag;
  auto result = reader.Parse<k_flags>(stream, minifier);
  if (result.IsError()) {
    auto [line, column] = line_and_column(text, result.Offset());
    throw Error(fmt::format("{} at line {} column {}", rapidjson::GetParseError_En(result.Code()),
                            line, column));
  }
  return out;
}

std::string yaml_to_json(std::string_view text) {
  // libyaml follows YAML 1.1, where NEL, LINE SEPARATOR and PARAGRAPH
  // SEPARATOR break lines; in YAML 1.2 they are ordinary characters. While
  // parsing they stand in as private-use characters the text cannot produce.
  constexpr std::array<std::string_view, 3> k_breaks = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  if (std::none_of(k_breaks.begin(), k_breaks.end(),
                   [&](std::string_view b) { return text.find(b) != std::string_view::npos; })) {
    return YamlConverter(text).convert();
  }
  std::array<std::string, 3> stand_ins;
  // U+E000 to U+E099 with decimal last digits: an escape that could make one
  // of them shows as four hex digits in one of two letter cases.
  for (unsigned code = 0xE000, found = 0; found < stand_ins.size(); ++code) {
    if ((code & 0xF) > 9 || ((code >> 4) & 0xF) > 9) continue;
    std::string utf8 = {static_cast<char>(0xE0 | (code >> 12)),
                        static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (code & 0x3F))};
    auto hex = fmt::format("{:04x}", code);
    auto upper_hex = fmt::format("{:04X}", code);
    if (text.find(utf8) != std::string_view::npos || text.find(hex) != std::string_view::npos ||
        text.find(upper_hex) != std::string_view::npos) {
      continue;
    }
    stand_ins[found++] = std::move(utf8);
  }
  auto swap = [](std::string_view from, const auto& olds, const auto& news) {
    std::string out;
    out.reserve(from.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
      for (std::size_t k = 0; k < olds.size(); ++k) {
        std::string_view old = olds[k];
        if (from[i] != old[0] || from.substr(i, old.size()) != old) continue;
        out.append(from, copied, i - copied);
        out += news[k];
        i += old.size() - 1;
        copied = i + 1;
        break;
      }
    }
    out.append(from, copied);
    return out;
  };
  auto json = YamlConverter(swap(text, k_breaks, stand_ins)).convert();
  return swap(json, stand_ins, k_breaks);
}

std::string read_document(std::string_view text, std::string_view log_target) {
  std::string json_error;
  try {
    // JSON readers may ignore a byte order mark; editors on Windows add one.
    constexpr std::string_view k_bom = "\xEF\xBB\xBF";
    return minify_json(text.starts_with(k_bom) ? text.substr(k_bom.size()) : text);
  } catch (const Error& error) {
    json_error = error.message();
  }
  try {
    return yaml_to_json(text);
  } catch (const Error& error) {
    CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as JSON: {}.", json_error);
    CORVANE_ERROR(log_target, "Failed to parse OpenAPI document as YAML: {}.", error.message());
  }
  throw Error("Unable to parse OpenAPI document.");
}

}  // namespace corvane_ai::inputs::openapi
