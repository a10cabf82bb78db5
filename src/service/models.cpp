/*
 * Turns request records into compact JSON text and JSON reply text into checked records. Writing
 * appends straight to one string through the `put` overloads and ObjectWriter, without building a
 * tree. Reading goes through three stages: TreeBuilder makes a tree from parser events and notes
 * repeated keys, Fields looks members up under the missing, null and duplicate rules, and small
 * converters check the type and range of a value. Input that breaks a rule is reported by throwing
 * Error.
 */
#include "service/models.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "service/url.hpp"
#include "text/json.hpp"
#include "text/rfc3339.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::service::models {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------- writing

// Strings are checked: the service only takes UTF-8.
void put(std::string& out, const std::string& text);
// Declared ahead of the templates: an unqualified call inside a template finds later overloads
// only through the argument's own namespace, and that search does not enter this unnamed one.
void put(std::string& out, const FileInput& input);
void put(std::string& out, const RequestResponseInput& input);
void put(std::string& out, const EndpointMatcher& matcher);
void put(std::string& out, const OpenApiInput& input);
void put(std::string& out, const RefineRecommendation& recommendation);
void put(std::string& out, const RefineOutput& output);
// Both templates are declared before either body, so that an optional list can reach the vector
// overload from inside the optional one.
template <typename T>
void put(std::string& out, const std::optional<T>& value);
template <typename T>
void put(std::string& out, const std::vector<T>& values);

template <typename T>
void put(std::string& out, const std::optional<T>& value) {
  if (value) {
    put(out, *value);
  } else {
    out += "null";
  }
}

// An empty list gives [] while an absent optional gives null, so the two stay distinct in the
// request.
template <typename T>
void put(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    put(out, values[i]);
  }
  out += ']';
}

// Writes one object member by member, in the order of the calls.
class ObjectWriter {
 public:
  // The braces follow the writer's lifetime. Used as a temporary, it adds the closing brace at the
  // end of the full expression, so a nested object is complete before the outer one goes on.
  explicit ObjectWriter(std::string& out) : m_out(out) { m_out += '{'; }
  ~ObjectWriter() { m_out += '}'; }
  // A copy would add a second closing brace when destroyed.
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  template <typename T>
  ObjectWriter& member(std::string_view key, const T& value) {
    key_(key);
    put(m_out, value);
    return *this;
  }
  // The text goes in unescaped and unchecked, so it must already be one JSON value. An empty text
  // leaves nothing after the colon, which the rvalue write_json relies on.
  ObjectWriter& raw(std::string_view key, std::string_view json_text) {
    key_(key);
    m_out += json_text;
    return *this;
  }

 private:
  // The comma goes before every key but the first, so the destructor has no trailing comma to
  // remove.
  void key_(std::string_view key) {
    if (!m_first) m_out += ',';
    m_first = false;
    text::append_json_string(m_out, key);
    m_out += ':';
  }

  std::string& m_out;
  bool m_first = true;
};

void put(std::string& out, const std::string& text) {
  if (!text::is_valid_utf8(text)) throw Error("text contains invalid UTF-8 characters");
  text::append_json_string(out, text);
}

void put(std::string& out, const FileInput& input) {
  // Checked ahead of the writer so that a bad file name is reported as a path; the string overload
  // would call it text.
  if (input.filename && !text::is_valid_utf8(*input.filename)) {
    throw Error("path contains invalid UTF-8 characters");
  }
  ObjectWriter(out)
      .member("filename", input.filename)
      .member("body", input.body)
      .member("language", input.language);
}

void put(std::string& out, const RequestResponseInput& input) {
  ObjectWriter(out).member("request", input.request).member("response", input.response);
}

void put(std::string& out, const EndpointMatcher& matcher) {
  ObjectWriter(out)
      .member("path", matcher.path)
      .member("methods", matcher.methods)
      .member("status_codes", matcher.status_codes)
      .member("operation_id", matcher.operation_id);
}

void put(std::string& out, const OpenApiInput& input) {
  // The document is already JSON text; member() would quote and escape it as a string.
  ObjectWriter(out).raw("document", input.document).member("matcher", input.matcher);
}

void put(std::string& out, const RefineRecommendation& recommendation) {
  ObjectWriter(out)
      .member("recommendation", recommendation.recommendation)
      .member("diff", recommendation.diff);
}

void put(std::string& out, const RefineOutput& output) {
  ObjectWriter(out).member("recommendations", output.recommendations);
}

// ---------------------------------------------------------------- reading

// Keys given more than once, per object. nlohmann keeps the last value of a
// duplicated key silently, so the tree is built here and duplicates noted;
// the address of an object's map is stable while its tree lives. The later
// value of a duplicated key is kept aside rather than assigned, so that no
// object is freed while the tree is built and no address is ever reused.
using Duplicates = std::map<const json::object_t*, std::set<std::string, std::less<>>>;

// Deeper replies are refused: copying and writing a JSON value recurse.
constexpr std::size_t k_max_depth = 512;

// The keys of `duplicates` are addresses of maps inside `root` and `shadowed`. They survive a move
// of the Document, because nlohmann keeps an object's map on the heap and a move hands over the
// pointer; a copy would have maps at other addresses.
struct Document {
  json root;
  Duplicates duplicates;
  std::list<json> shadowed;
};

// Grows the tree from the parser's events. `m_stack` holds the open containers, innermost last,
// and `m_member` is the slot waiting for the value after a key. For {"a":[1]} the object becomes
// the root, key() points `m_member` at the slot of "a", the array is placed there and pushed, and
// 1 is appended to it. A handler that returns false stops the parse with the cause in `m_error`.
class TreeBuilder : public nlohmann::json_sax<json> {
 public:
  explicit TreeBuilder(Document& document) : m_document(document) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  // An integer too large for 64 bits also arrives here, since nlohmann falls back to a double; the
  // integer converters then refuse it.
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  // JSON text yields no binary values; the override is needed because json_sax declares it pure
  // virtual.
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    m_stack.push_back(place(json::object()));
    return true;
  }
  bool key(string_t& key) override {
    auto& object = *m_stack.back()->get_ptr<json::object_t*>();
    // try_emplace leaves an existing value alone. With {"a":1,"a":2} the tree keeps 1, the 2 goes
    // to `shadowed`, and "a" is noted against this object.
    auto [it, inserted] = object.try_emplace(key);
    if (inserted) {
      m_member = &it->second;
    } else {
      m_document.duplicates[&object].insert(key);
      // A list does not move its elements as it grows, so pointers into an earlier shadowed value,
      // which may itself be an open container, stay valid.
      m_member = &m_document.shadowed.emplace_back();
    }
    return true;
  }
  bool end_object() override {
    m_stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    m_stack.push_back(place(json::array()));
    return true;
  }
  bool end_array() override {
    m_stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    m_error = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto end = m_error.find("] "); m_error.starts_with("[json.") && end != std::string::npos) {
      // `end` is the index of the bracket, so + 2 also drops the space. Other tags of the same
      // shape go too, such as the out_of_range one for a number too big for a double.
      m_error.erase(0, end + 2);
    }
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  bool too_deep() {
    // The check runs before the new container is pushed: 512 open levels are accepted and the
    // 513th is refused.
    if (m_stack.size() < k_max_depth) return false;
    m_error = fmt::format("JSON nested deeper than {} levels", k_max_depth);
    return true;
  }

  template <typename V>
  bool add(V&& value) {
    // Parentheses rather than braces: json{x} may be taken as an initializer list and wrap the
    // value in an array.
    place(json(std::forward<V>(value)));
    return true;
  }

  // Stores the value as the root, at the end of the open array or in the slot chosen by key(), and
  // returns its address there so that a container can be pushed on the stack.
  json* place(json value) {
    if (m_stack.empty()) {
      m_document.root = std::move(value);
      return &m_document.root;
    }
    if (m_stack.back()->is_array()) {
      // This may reallocate and move the earlier items, but an array grows only while it is the
      // top of the stack, when no pointer to one of its items is still on it.
      m_stack.back()->push_back(std::move(value));
      return &m_stack.back()->back();
    }
    *m_member = std::move(value);
    return m_member;
  }

  Document& m_document;
  std::vector<json*> m_stack;
  json* m_member = nullptr;
  std::string m_error;
};

Document parse_document(std::string_view text) {
  Document document;
  TreeBuilder builder(document);
  // sax_parse is strict by default, so anything but white space after the first value is an error,
  // and so is an empty text.
  if (!json::sax_parse(text, &builder)) throw Error(builder.error());
  return document;
}

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    // Covers nlohmann's signed, unsigned and floating-point types; the other kinds do not come out
    // of JSON text.
    default:
      return "a number";
  }
}

// The members of one JSON object, looked up by key with the reply rules.
class Fields {
 public:
  // Keeps a pointer and a reference into the Document, which must outlive it. `key` serves only
  // the message; when empty, the value is described without a member name.
  Fields(const json& value, const Duplicates& duplicates, std::string_view key = {})
      : m_duplicates(duplicates) {
    if (!value.is_object()) {
      throw Error(key.empty()
                      ? fmt::format("invalid type: expected an object, found {}", kind_of(value))
                      : fmt::format("invalid type for `{}`: expected an object, found {}", key,
                                    kind_of(value)));
    }
    m_object = value.get_ptr<const json::object_t*>();
  }

  // The member, null included; nullptr when missing.
  const json* find(std::string_view key) const {
    // Duplicates are judged on lookup, not while parsing, so a repeated key is an error only if a
    // reader asks for it. Repeats among ignored members pass.
    if (auto dup = m_duplicates.find(m_object); dup != m_duplicates.end()) {
      if (dup->second.contains(key)) throw Error(fmt::format("duplicate field `{}`", key));
    }
    auto it = m_object->find(std::string(key));
    return it == m_object->end() ? nullptr : &it->second;
  }

  // An optional member: missing and null both give nullptr.
  const json* optional(std::string_view key) const {
    const auto* value = find(key);
    return value == nullptr || value->is_null() ? nullptr : value;
  }

  // Null counts as present here. The typed converters then refuse it by kind, while the `detail`
  // of an error reply takes it as a value.
  const json& required(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) throw Error(fmt::format("missing field `{}`", key));
    return *value;
  }

  // The nested object shares the same duplicate notes, which are told apart by the address of the
  // object's map.
  Fields object(std::string_view key) const { return Fields(required(key), m_duplicates, key); }

  const json::object_t& members() const { return *m_object; }

 private:
  const json::object_t* m_object = nullptr;
  const Duplicates& m_duplicates;
};

[[noreturn]] void wrong_type(std::string_view key, std::string_view expected, const json& value) {
  throw Error(
      fmt::format("invalid type for `{}`: expected {}, found {}", key, expected, kind_of(value)));
}

// The read_json functions call this as models::text, because their parameter `text` hides the
// plain name.
std::string text(const json& value, std::string_view key) {
  if (!value.is_string()) wrong_type(key, "a string", value);
  return value.get<std::string>();
}

std::optional<std::string> optional_text(const Fields& fields, std::string_view key) {
  const auto* value = fields.optional(key);
  if (value == nullptr) return std::nullopt;
  return text(*value, key);
}

bool boolean(const json& value, std::string_view key) {
  if (!value.is_boolean()) wrong_type(key, "a boolean", value);
  return value.get<bool>();
}

// A bad item is reported under the key of the list, without its position; a null item is refused
// like any other non-string.
std::vector<std::string> texts(const json& value, std::string_view key) {
  if (!value.is_array()) wrong_type(key, "an array", value);
  std::vector<std::string> result;
  result.reserve(value.size());
  for (const auto& item : value) result.push_back(text(item, key));
  return result;
}

// For a number of the wrong form or range: the message quotes the value itself, such as -5, where
// wrong_type would say just "a number".
[[noreturn]] void bad_integer(std::string_view key, std::string_view expected, const json& value) {
  throw Error(
      fmt::format("invalid value for `{}`: expected {}, found {}", key, expected, value.dump()));
}

// A member that holds one item or a list of them, each turned into text by
// `item`; missing and null give no value.
template <typename Item>
std::optional<std::vector<std::string>> one_or_many(const Fields& fields, std::string_view key,
                                                    Item item) {
  const auto* value = fields.optional(key);
  if (value == nullptr) return std::nullopt;
  // A lone item becomes a list of one, so "methods":"GET" reads the same as "methods":["GET"]. An
  // empty array gives an empty list, not a missing value.
  if (!value->is_array()) return std::vector<std::string>{item(*value)};
  std::vector<std::string> result;
  result.reserve(value->size());
  for (const auto& element : *value) result.push_back(item(element));
  return result;
}

// A status code or pattern such as 2XX as written; a whole number as its
// decimal text.
std::string status_code(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // 200 becomes "200". The order matters: numbers left for the next check are negative, fractional
  // or beyond 64 bits, so -1 and 200.0 are both refused.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number()) bad_integer("status_codes", "a whole number", value);
  wrong_type("status_codes", "a number or a string", value);
}

// The keys of an endpoint matcher; operationId is the help's name for
// operation_id.
constexpr std::array<std::string_view, 5> k_matcher_keys = {"path", "methods", "status_codes",
                                                            "operation_id", "operationId"};

std::uint64_t unsigned_integer(const json& value, std::string_view key) {
  constexpr const char* k_expected = "an unsigned 64-bit integer";
  if (!value.is_number()) wrong_type(key, k_expected, value);
  // nlohmann marks an integer written without a minus sign as unsigned if it fits 64 bits, so 5
  // passes while -5 and 5.0 are refused.
  if (!value.is_number_unsigned()) bad_integer(key, k_expected, value);
  return value.get<std::uint64_t>();
}

std::int64_t signed_integer(const json& value, std::string_view key) {
  constexpr const char* k_expected = "a signed 64-bit integer";
  if (!value.is_number()) wrong_type(key, k_expected, value);
  if (value.is_number_float()) bad_integer(key, k_expected, value);
  // Small positive numbers are stored as unsigned too and must be let through. From
  // 9223372036854775808 on, the conversion below would no longer keep the value.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    bad_integer(key, k_expected, value);
  }
  return value.get<std::int64_t>();
}

JobStatus job_status(const json& value, std::string_view key) {
  auto name = text(value, key);
  // The match is exact and case-sensitive. A further status needs a branch here, an entry in the
  // message and a JobStatus value.
  if (name == "completed") return JobStatus::Completed;
  if (name == "accepted") return JobStatus::Accepted;
  if (name == "invalid") return JobStatus::Invalid;
  throw Error(fmt::format(
      "unknown variant `{}` for `{}`, expected one of `completed`, `accepted`, `invalid`", name,
      key));
}

std::string absolute_url(const json& value, std::string_view key) {
  auto url = text(value, key);
  // The message is built before parsing, on success as well, and shows the URL through url::shown
  // rather than as received.
  return with_context(fmt::format("invalid URL for `{}`: {}", key, url::shown(url)),
                      [&] { return url::parse_absolute(url); });
}

std::chrono::sys_time<std::chrono::nanoseconds> timestamp(const json& value, std::string_view key) {
  auto stamp = text(value, key);
  auto parsed = text::parse_rfc3339(stamp);
  if (!parsed) {
    throw Error(
        fmt::format("invalid value for `{}`: `{}` is not an RFC 3339 date-time", key, stamp));
  }
  return *parsed;
}

RefineRecommendation recommendation(const Fields& fields) {
  // Both members may be missing, so {} gives an empty recommendation, not an error. The values are
  // positional and must follow the field order of RefineRecommendation.
  return {optional_text(fields, "recommendation"), optional_text(fields, "diff")};
}

template <typename Build>
auto read_record(std::string_view text, Build build) {
  // The tree dies when this function returns, so `build` must return a record that owns its data,
  // with no view or pointer into the tree.
  auto document = parse_document(text);
  return build(Fields(document.root, document.duplicates), document.duplicates);
}

// ---------------------------------------------------------------- output forms

void append_error_value(std::string& out, const json& value) {
  // A string goes in bare, without quotes or escapes; any other value goes in as compact JSON.
  out += value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string write_json(const GenerationInput& input) {
  std::string out;
  ObjectWriter(out)
      .member("language", input.language)
      .member("requestResponse", input.request_response)
      .member("code", input.code)
      .member("openapi", input.openapi)
      .member("testTemplate", input.test_template)
      .member("additionalInstructions", input.additional_instructions);
  return out;
}

std::string write_json(GenerationInput&& input) {
  if (!input.openapi) return write_json(std::as_const(input));
  // The document is taken out before the rest is written, and the clear() matters because a
  // moved-from string has an unspecified value. The caller's input is left with an empty document.
  auto body = std::move(input.openapi->document);
  input.openapi->document.clear();
  // With the document left out its key is followed by nothing: text that no
  // other place in a request can hold, as quotes in strings are escaped.
  auto around = write_json(std::as_const(input));
  // Must match the keys and the order that the writers above produce, with `document` first inside
  // `openapi`. The find() is not checked, so a renamed or moved key would split the text in the
  // wrong place. `at` is the index just past the colon, where the document belongs.
  constexpr std::string_view k_document_key = R"("openapi":{"document":)";
  auto at = around.find(k_document_key) + k_document_key.size();
  // In place when the document's buffer has room, as its converters leave.
  body.insert(0, around, 0, at);
  // The rest begins with the comma before "matcher", so front, document and rest join into one
  // valid object.
  body.append(around, at);
  return body;
}

std::string write_json(const RefineInput& input) {
  std::string out;
  ObjectWriter(out)
      .member("pactTests", input.pact_tests)
      .member("code", input.code)
      .member("userInstructions", input.user_instructions)
      .member("errorMessages", input.error_messages)
      .member("openapi", input.openapi);
  return out;
}

// `recommendations` is itself a record, so the key appears twice, nested:
// "recommendations":{"recommendations":[...]}.
std::string write_json(const PatchPactsInput& input) {
  std::string out;
  ObjectWriter(out)
      .member("pactTests", input.pact_tests)
      .member("recommendations", input.recommendations);
  return out;
}

template <>
StatusResponse read_json<StatusResponse>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    // The members are read in the order written here, as braces evaluate left to right, so with
    // several bad members the first in this order is reported.
    return StatusResponse{
        .status = job_status(fields.required("status"), "status"),
        .session_id = models::text(fields.required("sessionId"), "sessionId"),
        .submitted_at = timestamp(fields.required("submittedAt"), "submittedAt"),
        .status_url = absolute_url(fields.required("statusUrl"), "statusUrl"),
        .result_url = absolute_url(fields.required("resultUrl"), "resultUrl"),
    };
  });
}

template <>
GenerationOutput read_json<GenerationOutput>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    return GenerationOutput{
        .code = models::text(fields.required("code"), "code"),
        .id = optional_text(fields, "id"),
        .language = models::text(fields.required("language"), "language"),
    };
  });
}

template <>
RefineOutput read_json<RefineOutput>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates& duplicates) {
    const auto& list = fields.required("recommendations");
    if (!list.is_array()) wrong_type("recommendations", "an array", list);
    RefineOutput output;
    for (const auto& item : list) {
      // An item that is not an object is reported under the name of the list. The duplicate notes
      // are passed on so that repeated keys inside an item are caught as well.
      output.recommendations.push_back(recommendation(Fields(item, duplicates, "recommendations")));
    }
    return output;
  });
}

template <>
PatchPactsOutput read_json<PatchPactsOutput>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    return PatchPactsOutput{models::text(fields.required("body"), "body")};
  });
}

template <>
Entitlements read_json<Entitlements>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    // The three sections are opened before any value in them is read, so a missing section is
    // reported ahead of a bad member in an earlier one.
    auto organization = fields.object("organizationEntitlements");
    auto credits = organization.object("aiCredits");
    auto user = fields.object("userEntitlements");
    // `remaining` is read as signed, so -5 is accepted there but refused for `total` and `used`.
    // The three figures are not checked against each other.
    return Entitlements{
        .organization_entitlements =
            {
                .name = models::text(organization.required("name"), "name"),
                .plan_ai_enabled = boolean(organization.required("planAiEnabled"), "planAiEnabled"),
                .preferences_ai_enabled =
                    boolean(organization.required("preferencesAiEnabled"), "preferencesAiEnabled"),
                .ai_credits =
                    {
                        .total = unsigned_integer(credits.required("total"), "total"),
                        .used = unsigned_integer(credits.required("used"), "used"),
                        .remaining = signed_integer(credits.required("remaining"), "remaining"),
                    },
            },
        .user_entitlements = {texts(user.required("aiPermissions"), "aiPermissions")},
    };
  });
}

template <>
ErrorResponse read_json<ErrorResponse>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    // `detail` is copied out of the tree, which does not outlive the read, and may be of any kind;
    // leaving it out is an error.
    return ErrorResponse{fields.required("detail"), optional_text(fields, "code")};
  });
}

template <>
EndpointMatcher read_json<EndpointMatcher>(std::string_view text) {
  return read_record(text, [](const Fields& fields, const Duplicates&) {
    // Stricter than the reply records: {"method":"GET"} fails with an unknown field instead of
    // being read as a matcher without methods.
    for (const auto& [key, value] : fields.members()) {
      if (std::ranges::find(k_matcher_keys, key) == k_matcher_keys.end()) {
        throw Error(fmt::format("unknown field `{}`", key));
      }
    }
    // The help names the key operationId; the wire knows operation_id.
    const auto* id_key = "operation_id";
    // find() rather than optional(), so a null counts as given:
    // {"operationId":null,"operation_id":"x"} is refused as having both.
    if (fields.find("operationId") != nullptr) {
      if (fields.find("operation_id") != nullptr) {
        throw Error("`operation_id` and `operationId` both given");
      }
      id_key = "operationId";
    }
    return EndpointMatcher{
        .path = optional_text(fields, "path"),
        .methods = one_or_many(fields, "methods",
                               [](const json& value) { return models::text(value, "methods"); }),
        .status_codes = one_or_many(fields, "status_codes", status_code),
        .operation_id = optional_text(fields, id_key),
    };
  });
}

// Joins the code, the main message and what is left of the detail with spaces. Code E1 with detail
// {"field":"x","message":"bad"} gives: E1 bad {"field":"x"}
std::string error_text(const ErrorResponse& response) {
  std::string out;
  if (response.code) out += *response.code + " ";
  const auto& detail = response.detail;
  if (detail.is_object()) {
    // nlohmann objects keep their keys sorted by byte, so dump() is already
    // in ascending key order at every level.
    auto rest = detail;
    // The order is the priority: the first key present is pulled to the front, and any of the
    // others stay in the remainder. With both "msg" and "error", the error is still printed as
    // JSON after the message.
    for (const char* key : {"msg", "message", "error", "detail"}) {
      if (auto it = rest.find(key); it != rest.end()) {
        append_error_value(out, *it);
        out += ' ';
        // Erased from the copy so that the message is not printed twice. The iterator is invalid
        // afterwards, and the loop ends at once.
        rest.erase(it);
        break;
      }
    }
    // An object left empty says nothing: no "{}" at the end of a message.
    if (!rest.empty()) {
      out += rest.dump();
    } else if (out.ends_with(' ')) {
      // Removes just the separator added above: code E1 with detail {} gives "E1", and without a
      // code the text is empty.
      out.pop_back();
    }
  } else {
    // A detail that is not an object is written whole, so null appears as the word null and an
    // array as its JSON.
    append_error_value(out, detail);
  }
  return out;
}

}  // namespace corvane_ai::service::models
