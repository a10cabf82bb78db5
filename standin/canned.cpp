/*
 * Builds an Interaction from a recorded HTTP exchange or from an OpenAPI document, writes a Pact
 * consumer test for it in a chosen language, and suggests changes to an existing test. pact_test
 * looks the language up in a table that pairs each name with its quoting functions and its
 * template, write_test computes the tag values, and render fills them in. The suggestions come
 * from searching the test's text line by line, not from parsing it. Input that cannot be read
 * leaves the matching fields of a new Interaction at their defaults.
 */
#include "standin/canned.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "standin/diff.hpp"
#include "standin/pact_templates.hpp"

namespace corvane_ai::standin {

namespace {

std::string trimmed(std::string text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  // base() of the reverse iterator points just past the last non-blank character. Text of blanks
  // only is empty by now, and this erases nothing.
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

bool starts_with_ci(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// An HTTP message as text: its first line, headers and body.
struct Message {
  std::vector<std::string> first_line;  // words
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Leading blank lines are skipped, headers run to the next blank line, and the rest is the body.
// Blank text gives an empty message, so callers test the number of words before using them.
Message read_message(const std::string& text) {
  Message message;
  auto lines = split_lines(text);
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  std::size_t i = 0;
  while (i < lines.size() && trimmed(lines[i]).empty()) ++i;
  if (i == lines.size()) return message;
  std::string word;
  // The added space ends the last word, which would otherwise never be stored.
  for (char c : lines[i] + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) message.first_line.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  for (++i; i < lines.size() && !trimmed(lines[i]).empty(); ++i) {
    // Split at the first colon, so a value such as localhost:8080 keeps its own; a line without
    // one is passed over.
    auto colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    message.headers.emplace_back(trimmed(lines[i].substr(0, colon)),
                                 trimmed(lines[i].substr(colon + 1)));
  }
  // Here i stands on the blank line before the body, or at the end when there is none; std::min
  // keeps the start within the lines then.
  Lines body(lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, lines.size())),
             lines.end());
  message.body = trimmed(join_lines(body));
  return message;
}

// JSON bodies in their compact form, so that they fit on one line.
std::string compact_body(const std::string& body) {
  // With exceptions off, text that is not JSON comes back as a discarded value and is kept
  // unchanged, the empty body included. Objects are written with sorted keys: { "b": 1, "a": 2 }
  // becomes {"a":2,"b":1}.
  auto json = nlohmann::json::parse(body, nullptr, false);
  return json.is_discarded() ? body : json.dump();
}

bool is_json(const std::string& body) {
  return !nlohmann::json::parse(body, nullptr, false).is_discarded();
}

// "https://host:1/pets?x=1" and "/pets?x=1" both give "/pets?x=1".
std::string path_of(const std::string& target) {
  auto scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  // The search starts after the "://", whose own slashes would otherwise be found. A target that
  // is only scheme and host gives "/".
  auto slash = target.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

// `?`, `*` (within one segment) and `**` (across segments).
bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  // Must be tested before the single star, which would otherwise take this pattern and never cross
  // a slash.
  if (pattern.substr(0, 2) == "**") {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(pattern.substr(2), text.substr(i))) return true;
    }
    return false;
  }
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(pattern.substr(1), text.substr(i))) return true;
      if (i < text.size() && text[i] == '/') break;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() == '?' ? text.front() == '/' : pattern.front() != text.front()) return false;
  return glob_match(pattern.substr(1), text.substr(1));
}

// The resource an interaction is about: "pets" for /api/v1/pets/1.
std::string resource_of(const std::string& path) {
  std::string segment;
  std::string found;
  // The added slash closes the last segment. For /api/v1/pets/1, api and v1 are passed over and
  // pets ends the search; /v1/1 holds no name and gives "example".
  for (char c : path.substr(0, path.find('?')) + "/") {
    if (c != '/') {
      segment += c;
      continue;
    }
    bool version = segment.size() > 1 && segment[0] == 'v' &&
                   std::all_of(segment.begin() + 1, segment.end(), ::isdigit);
    bool name = !segment.empty() && std::isalpha(static_cast<unsigned char>(segment[0])) &&
                std::all_of(segment.begin(), segment.end(),
                            [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); });
    if (name && !version && segment != "api") found = segment;
    if (!found.empty()) break;
    segment.clear();
  }
  return found.empty() ? "example" : found;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// `text` between `quote`s, with the quote and backslash escaped, and line
// ends too where the language's strings cannot hold them.
std::string quoted(const std::string& text, char quote, bool escape_line_ends) {
  std::string out(1, quote);
  for (char c : text) {
    // Between single quotes, it's becomes 'it\'s'. Doubling the backslash also keeps a \( in the
    // text from starting an interpolation in Swift.
    if (c == quote || c == '\\') out += '\\';
    if (c == '\n' && escape_line_ends) {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + quote;
}

std::string js_string(const std::string& text) { return quoted(text, '\'', true); }

std::string swift_string(const std::string& text) { return quoted(text, '"', true); }

// In PHP's single-quoted strings only \\ and \' are escapes.
std::string php_string(const std::string& text) { return quoted(text, '\'', false); }

// Java's double-quoted strings are JSON's; Go and C# take them as they are.
std::string java_string(const std::string& text) { return nlohmann::json(text).dump(); }

// Java's, with `$` kept from interpolating.
std::string kotlin_string(const std::string& text) {
  std::string out;
  for (char c : java_string(text)) out += c == '$' ? std::string("\\$") : std::string(1, c);
  return out;
}

// A body as a JavaScript expression: JSON is one already.
std::string js_body(const std::string& body) { return is_json(body) ? body : js_string(body); }

// A body as the Swift value PactSwift encodes: a JSON body as dictionary
// and array literals, anything else as a string.
std::string swift_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // Swift writes an empty dictionary as [:], since [] is an empty array.
      if (value.empty()) return "[:]";
      std::vector<std::string> members;
      for (const auto& [key, member] : value.items()) {
        members.push_back(swift_string(key) + ": " + swift_value(member));
      }
      return fmt::format("[{}]", fmt::join(members, ", "));
    }
    case nlohmann::json::value_t::array: {
      std::vector<std::string> items;
      for (const auto& item : value) items.push_back(swift_value(item));
      return fmt::format("[{}]", fmt::join(items, ", "));
    }
    case nlohmann::json::value_t::string:
      return swift_string(value.get<std::string>());
    case nlohmann::json::value_t::null:
      // Foundation's object for a null inside a collection.
      return "NSNull()";
    default:
      return value.dump();
  }
}

std::string swift_body(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  return json.is_discarded() ? swift_string(body) : swift_value(json);
}

// A body as the PHP value pact-php encodes: a JSON body as array literals,
// anything else as a string.
std::string php_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array: {
      std::vector<std::string> items;
      // items() also walks arrays, with the index as key, which is used for objects only:
      // {"id":1,"tags":["a"]} becomes ['id' => 1, 'tags' => ['a']].
      for (const auto& [key, item] : value.items()) {
        items.push_back(value.is_object() ? php_string(key) + " => " + php_value(item)
                                          : php_value(item));
      }
      return fmt::format("[{}]", fmt::join(items, ", "));
    }
    case nlohmann::json::value_t::string:
      return php_string(value.get<std::string>());
    default:
      return value.dump();
  }
}

std::string php_body(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  return json.is_discarded() ? php_string(body) : php_value(json);
}

using Values = std::map<std::string, std::string, std::less<>>;

// `text` with each `{{name}}` replaced by the value of `name`, and each
// `{{#name}}...{{/name}}` kept only when that value is not empty
// (`{{^name}}...{{/name}}` only when it is). Values go in as they are, so
// braces in a body are never read as a tag.
std::string render(std::string_view text, const Values& values) {
  auto value = [&](std::string_view name) -> const std::string& {
    auto found = values.find(name);
    // A tag without a value is a mistake in a template or in write_test's list, not in the input,
    // hence a logic error.
    if (found == values.end()) throw std::logic_error(fmt::format("no value for {}", name));
    return found->second;
  };
  std::string out;
  for (auto open = text.find("{{"); open != std::string_view::npos; open = text.find("{{")) {
    out += text.substr(0, open);
    auto close = text.find("}}", open);
    auto tag = text.substr(open + 2, close - open - 2);
    text = text.substr(close + 2);
    if (tag.front() != '#' && tag.front() != '^') {
      out += value(tag);
      continue;
    }
    auto end_tag = "{{/" + std::string(tag.substr(1)) + "}}";
    // The first closing tag of this name ends the section, so a section cannot hold another of the
    // same name; differently named ones are handled by the recursion.
    auto end = text.find(end_tag);
    // True for # with a value and for ^ without one. With request empty,
    // a{{#request}}b{{/request}}c gives ac and a{{^request}}b{{/request}}c gives abc.
    if (value(tag.substr(1)).empty() == (tag.front() == '^')) {
      out += render(text.substr(0, end), values);
    }
    text = text.substr(end + end_tag.size());
  }
  return out += text;
}

// How each language the service knows writes its test, by its name in lower
// case: its string literals, the form its Pact library takes bodies in, and
// the template.
struct Language {
  std::string name;
  std::string (*quoted)(const std::string&);
  // Differs from quoted where the Pact library takes a JSON body as a value of the language rather
  // than as a string.
  std::string (*body)(const std::string&);
  std::string_view test;
};
// Names must be lower case, since pact_test lowers only what it is given. The order here is the
// one supported_languages returns.
const std::vector<Language> k_languages = {
    {"typescript", js_string, js_body, templates::k_typescript},
    {"javascript", js_string, js_body, templates::k_typescript},
    {"java", java_string, java_string, templates::k_java},
    {"kotlin", kotlin_string, kotlin_string, templates::k_kotlin},
    {"golang", java_string, java_string, templates::k_go},
    {"dotnet", java_string, java_string, templates::k_dotnet},
    {"swift", swift_string, swift_body, templates::k_swift},
    {"php", php_string, php_body, templates::k_php},
};

std::string write_test(const Language& language, const Interaction& it) {
  auto resource = resource_of(it.path);
  // render throws for a name it does not find, so each tag a template uses needs an entry here. A
  // method GET gives Get and get, and the unquoted request lets a section depend on whether there
  // is a request body.
  return render(language.test,
                {
                    {"method", it.method},
                    {"Method", capitalized(lower(it.method))},
                    {"lower_method", lower(it.method)},
                    {"path", it.path},
                    {"status", std::to_string(it.status)},
                    {"resource", resource},
                    {"Resource", capitalized(resource)},
                    {"request", it.request_body},
                    {"quoted_path", language.quoted(it.path)},
                    {"quoted_description",
                     language.quoted(fmt::format("a request to {} {}", it.method, it.path))},
                    {"quoted_content_type", language.quoted(it.content_type)},
                    {"quoted_request", language.quoted(it.request_body)},
                    {"request_body", language.body(it.request_body)},
                    {"response_body", language.body(it.response_body)},
                });
}

bool is_java_like(const std::string& language) {
  return lower(language) == "java" || lower(language) == "kotlin";
}

// One recommendation: the advice and the change it proposes, if any.
nlohmann::json recommendation(const std::string& advice, const std::string& filename,
                              const Lines& before, const Lines& after) {
  nlohmann::ordered_json record = {{"recommendation", advice}, {"diff", nullptr}};
  if (before != after) {
    record["diff"] = unified_diff(filename, join_lines(before), join_lines(after));
  }
  return record;
}

}  // namespace

Interaction interaction_from_http(const std::string& request, const std::string& response) {
  Interaction it;
  auto req = read_message(request);
  if (req.first_line.size() >= 2) {
    it.method = req.first_line[0];
    it.path = path_of(req.first_line[1]);
  }
  it.request_body = compact_body(req.body);
  auto res = read_message(response);
  // HTTP/1.1 404 Not Found gives 404. atoi returns 0 for a word that is no number, which the range
  // test refuses, so the default status stays.
  if (res.first_line.size() >= 2 && starts_with_ci(res.first_line[0], "HTTP")) {
    int status = std::atoi(res.first_line[1].c_str());
    if (status >= 100 && status <= 599) it.status = status;
  }
  for (const auto& [name, value] : res.headers) {
    // Header names ignore case in HTTP; when several match, the last one counts.
    if (lower(name) == "content-type") it.content_type = value;
  }
  if (!res.body.empty()) it.response_body = compact_body(res.body);
  return it;
}

// Takes the first operation it finds: paths in the sorted order in which nlohmann::json keeps
// keys, then methods in the order listed below. A path that has none of these methods is passed
// over, and with no match at all the interaction keeps its defaults.
Interaction interaction_from_openapi(const nlohmann::json& document,
                                     const std::optional<std::string>& pattern) {
  Interaction it;
  if (!document.is_object() || !document.contains("paths") || !document["paths"].is_object()) {
    return it;
  }
  for (const auto& [path, item] : document["paths"].items()) {
    if (pattern && !glob_match(*pattern, path)) continue;
    for (const char* method : {"get", "post", "put", "patch", "delete"}) {
      if (!item.is_object() || !item.contains(method)) continue;
      const auto& operation = item[method];
      it.method = lower(method);
      for (auto& c : it.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Path parameters become a sample value.
      it.path.clear();
      for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '{' && path.find('}', i) != std::string::npos) {
          it.path += "1";
          // Jumps to the closing brace, which the loop then steps over: /pets/{petId}/toys becomes
          // /pets/1/toys. A brace that is never closed is copied.
          i = path.find('}', i);
        } else {
          it.path += path[i];
        }
      }
      auto example = [](const nlohmann::json& holder) -> std::optional<std::string> {
        // In a JSON pointer ~1 stands for a slash, so the key meant here is application/json.
        auto pointer = "/content/application~1json/example"_json_pointer;
        if (!holder.is_object() || !holder.contains(pointer)) return std::nullopt;
        return holder[pointer].dump();
      };
      if (operation.contains("requestBody")) {
        it.request_body = example(operation["requestBody"]).value_or("");
      }
      if (operation.contains("responses") && operation["responses"].is_object()) {
        for (const auto& [code, reply] : operation["responses"].items()) {
          if (code.empty() || code[0] != '2') continue;
          // atoi reads a range such as 2XX as 2, which is below 200 and so becomes 200; 204 stays
          // 204.
          it.status = std::atoi(code.c_str()) >= 200 ? std::atoi(code.c_str()) : 200;
          it.response_body = example(reply).value_or("{}");
          break;
        }
      }
      return it;
    }
  }
  return it;
}

const std::vector<std::string>& supported_languages() {
  static const std::vector<std::string> k_names = [] {
    std::vector<std::string> names;
    for (const auto& language : k_languages) names.push_back(language.name);
    return names;
  }();
  return k_names;
}

std::optional<std::string> pact_test(const std::string& language, const Interaction& interaction) {
  for (const auto& known : k_languages) {
    if (known.name == lower(language)) return write_test(known, interaction);
  }
  return std::nullopt;
}

// Returns one or two suggestions: the general one at the end is added when the two specific ones
// did not both apply. Each starts from the original lines, so its diff stands alone and does not
// include the other.
nlohmann::json recommendations(const std::string& filename, const std::string& language,
                               const std::string& body) {
  auto lines = split_lines(body);
  // Gives the index of the first line, counted from `from` on, that holds the part, or
  // lines.size() when there is none, which the tests below compare against.
  auto found = [&](const std::string& part, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(part) != std::string::npos) return i;
    }
    return lines.size();
  };
  auto result = nlohmann::json::array();

  auto receiving = found("uponReceiving(");
  if (receiving < lines.size() && found(".given(") == lines.size()) {
    auto changed = lines;
    const auto& line = lines[receiving];
    auto indent = line.substr(0, line.find_first_not_of(" \t"));
    char quote = is_java_like(language) ? '"' : '\'';
    changed.insert(
        changed.begin() + static_cast<std::ptrdiff_t>(receiving),
        fmt::format("{}.given({}the requested resource exists{})", indent, quote, quote));
    result.push_back(recommendation(
        "Name the provider state the interaction relies on with `given(...)`, so that the "
        "provider can set up its data before the contract is verified.",
        filename, lines, changed));
  }

  auto import = found("import { PactV3 } from '@pact-foundation/pact';");
  auto reply = found(".willRespondWith(");
  // Searched from the reply on, so that a request body further up is not taken; without a reply
  // the search starts at the end and finds nothing.
  auto reply_body = found("body: ", reply);
  if (!is_java_like(language) && import < lines.size() && reply_body < lines.size() &&
      lines[reply_body].find("like(") == std::string::npos) {
    auto changed = lines;
    changed[import] = "import { MatchersV3, PactV3 } from '@pact-foundation/pact';";
    auto& line = changed[reply_body];
    auto start = line.find("body: ") + 6;
    // A trailing comma stays outside the call: body: {"id":1}, becomes body:
    // MatchersV3.like({"id":1}), with the comma last.
    auto end = line.back() == ',' ? line.size() - 1 : line.size();
    line = line.substr(0, start) + "MatchersV3.like(" + line.substr(start, end - start) + ")" +
           line.substr(end);
    result.push_back(recommendation(
        "Match the response body by type with `MatchersV3.like(...)` rather than by exact "
        "values, so that the contract still holds when the provider returns other data of the "
        "same shape.",
        filename, lines, changed));
  }

  if (result.size() < 2) {
    result.push_back(recommendation(
        "Add an interaction for an error reply (such as 404 Not Found), so that the consumer's "
        "handling of errors is covered by the contract too.",
        filename, lines, lines));
  }
  return result;
}

}  // namespace corvane_ai::standin
