// The YAML reader against the YAML 1.2 reference (the npm `yaml` package,
// driven by tests/support/yaml_reference.mjs), case by case in this process
// so that the sanitizers and valgrind see the reader.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/yaml_to_json.hpp"
#include "error.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::documents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path modules_dir() {
  if (const char* dir = std::getenv("CORVANE_CONFORMANCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return CORVANE_CONFORMANCE_DIR;
}

// A number as its exact decimal value, digits and a power of ten
// ("125e-2" for 1.250): texts of the same value compare equal, and no
// rounding to a double makes different values equal.
std::string exact_value(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  auto exponent_at = text.find_first_of("eE");
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    auto digits = text.substr(exponent_at + 1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::string(text);
    text = text.substr(0, exponent_at);
  }
  std::string digits(text.substr(0, text.find('.')));
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    digits += text.substr(dot + 1);
    exponent -= static_cast<long long>(text.size() - dot - 1);
  }
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return "0";
  for (; digits.back() == '0'; digits.pop_back()) ++exponent;
  return (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
}

// Builds a value from JSON text with every number as its exact value, held
// as a binary value (a kind JSON text never gives) so that no string is
// taken for one.
class ExactBuilder : public nlohmann::json_sax<json> {
 public:
  json result;

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return number(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& value) override { return add(value); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& key) override {
    m_key = key;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<json*> m_open;
  std::string m_key;

  bool number(const std::string& text) {
    auto value = exact_value(text);
    return add(json::binary(std::vector<std::uint8_t>(value.begin(), value.end())));
  }
  json* add_place(json value) {
    if (m_open.empty()) {
      result = std::move(value);
      return &result;
    }
    auto& parent = *m_open.back();
    if (parent.is_array()) return &parent.emplace_back(std::move(value));
    return &(parent[m_key] = std::move(value));
  }
  bool add(json value) {
    add_place(std::move(value));
    return true;
  }
  bool open(json value) {
    m_open.push_back(add_place(std::move(value)));
    return true;
  }
  bool close() {
    m_open.pop_back();
    return true;
  }
};

std::optional<json> exact(const std::string& text) {
  ExactBuilder builder;
  if (!json::sax_parse(text, &builder)) return std::nullopt;
  return std::move(builder.result);
}

struct Case {
  std::string name, yaml;
  std::optional<std::string> json;  // the reference's value, none when it refuses
  std::string refused;              // why it refuses
};

// Whether the two values are the same but for lines of spaces that the
// reader has at the end of some string and the reference has not.
bool only_trailing_space_lines(const json& ours, const json& theirs) {
  if (ours.type() != theirs.type()) return false;
  if (ours.is_string()) {
    const auto &a = ours.get_ref<const std::string&>(), &b = theirs.get_ref<const std::string&>();
    if (a == b) return true;
    auto rest = std::string_view(a).substr(std::min(a.size(), b.size()));
    return a.starts_with(b) && rest.find_first_not_of(" \n") == std::string_view::npos &&
           rest.find(' ') != std::string_view::npos;
  }
  if (ours.is_object() || ours.is_array()) {
    if (ours.size() != theirs.size()) return false;
    for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
      if (ours.is_object() && a.key() != b.key()) return false;
      if (!only_trailing_space_lines(*a, *b)) return false;
    }
    return true;
  }
  return ours == theirs;
}

// Differences that are decisions, not faults, each found by its shape and
// given with its reason. `ours` is the reader's value, none where it refuses
// with `error`.
struct ByDesign {
  std::string reason;
  bool (*applies)(const Case& c, const std::optional<json>& ours, const std::string& error);
};
bool refused_with(const Case& c, const std::string& error, std::string_view message) {
  return c.json && error.find(message) != std::string::npos;
}
const std::vector<ByDesign> k_by_design = {
    // What the reference refuses has no value to compare; libfyaml reads
    // some of it (blank lines whose indentation holds a tab, a node on the
    // line after its `-` at the sequence's own indentation).
    {"read by the reader, refused by the reference",
     [](const Case& c, const std::optional<json>& ours, const std::string&) {
       return ours && !c.json;
     }},
    {"a line of spaces deeper than a block scalar's indentation is content (the suite's L24T; "
     "the reference keeps it only where the text ends)",
     [](const Case& c, const std::optional<json>& ours, const std::string&) {
       auto theirs = c.json ? exact(*c.json) : std::nullopt;
       return ours && theirs && only_trailing_space_lines(*ours, *theirs);
     }},
    {"each empty line after an escaped line break is a line feed, as YAML 1.2 (s-double-escaped) "
     "and libfyaml read it; the reference folds them",
     [](const Case& c, const std::optional<json>& ours, const std::string&) {
       static const std::regex k_shape("\\\\\r?\n[ \t]*\r?\n");
       return ours && c.json && std::regex_search(c.yaml, k_shape);
     }},
    {"a line holding only `:` after an entry's empty value starts an entry with an empty key "
     "beside it, at its indentation; the reference nests it",
     [](const Case& c, const std::optional<json>&, const std::string&) {
       static const std::regex k_shape("(^|\n)( *):[ \t]*(#[^\n]*)?\r?\n\\2:");
       return c.json && std::regex_search(c.yaml, k_shape);
     }},
    {"an entry with an empty key indented deeper than its mapping is refused; the reference "
     "takes it as one of the mapping's entries",
     [](const Case& c, const std::optional<json>& ours, const std::string&) {
       static const std::regex k_shape("\\n +:[ \\t]");
       return !ours && c.json && std::regex_search(c.yaml, k_shape);
     }},
    {"a quoted scalar's line less indented than its node is refused, as YAML 1.2 "
     "(s-flow-line-prefix) does; the reference reads it",
     [](const Case& c, const std::optional<json>&, const std::string& error) {
       return refused_with(c, error, "wrongly indented");
     }},
    {"a line inside a scalar that starts with a tab where the node's indentation must come first "
     "in spaces is refused; the reference reads it",
     [](const Case& c, const std::optional<json>&, const std::string& error) {
       return refused_with(c, error, "invalid tab used as indentation");
     }},
    {"text after a comment line that ended a plain scalar is refused; the reference drops it",
     [](const Case& c, const std::optional<json>&, const std::string& error) {
       static const std::regex k_shape("\\n *#[^\\n]*\\n(\\s*\\n)* +[^ #\\n]");
       return refused_with(c, error, "invalid value after mapping") &&
              std::regex_search(c.yaml, k_shape);
     }},
    // No description holds an entry with an empty key.
    {"an entry with an empty key on the line after a multi-line plain scalar is refused "
     "(libfyaml takes the scalar for a key)",
     [](const Case& c, const std::optional<json>&, const std::string& error) {
       return refused_with(c, error, "invalid multiline plain key");
     }},
};

const ByDesign* by_design(const Case& c, const std::optional<json>& ours,
                          const std::string& error) {
  for (const auto& entry : k_by_design) {
    if (entry.applies(c, ours, error)) return &entry;
  }
  return nullptr;
}

// The reference's cases of `group`, or none when node or a package it needs
// is not there (a failure where CORVANE_REQUIRE_CONFORMANCE asks for them).
std::optional<std::vector<Case>> reference_cases(const std::string& group) {
  auto node = test::find_program("node");
  auto script = fs::path(__FILE__).parent_path() / "../../support/yaml_reference.mjs";
  std::vector<fs::path> packages{modules_dir() / "yaml"};
  if (group == "public") packages.push_back(modules_dir() / "@octokit" / "openapi");
  for (const auto& package : packages) {
    if (fs::exists(node) && fs::exists(package / "package.json")) continue;
    if (std::getenv("CORVANE_REQUIRE_CONFORMANCE") != nullptr) {
      ADD_FAILURE() << "node or " << package << " is missing: run scripts/install-deps.sh";
    }
    return std::nullopt;
  }
  test::TempDir dir;
  auto out = dir / "cases.jsonl";
  std::vector<std::string> argv{node};
  // Writing a 13 MB description and reading it back can outgrow the heap node
  // gives each worker by default on a machine of less memory.
  if (group == "public") argv.emplace_back("--max-old-space-size=4096");
  argv.insert(argv.end(), {script.string(), modules_dir().string(), group, out.string()});
  if (const char* seed = std::getenv("CORVANE_YAML_SEED")) argv.emplace_back(seed);
  auto run = test::run_process(argv);
  std::cout << run.out << run.err;
  if (run.status != 0) {
    ADD_FAILURE() << "the reference script failed: " << run.err;
    return std::vector<Case>{};
  }
  std::vector<Case> cases;
  std::ifstream in(out, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    auto c = json::parse(line);
    cases.push_back({c["name"], c["yaml"],
                     c.contains("json") ? std::optional<std::string>(c["json"]) : std::nullopt,
                     c.value("refused", "")});
  }
  return cases;
}

std::string shown_value(const json& value) {
  if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Where two values first differ, as a JSON pointer and both values there.
std::string first_difference(const json& got, const json& expected, const std::string& at) {
  if (got.type() == expected.type() && got.is_object()) {
    for (const auto& [key, value] : expected.items()) {
      auto pointer = at + "/" + key;
      if (!got.contains(key)) return pointer + ": missing";
      if (got[key] != value) return first_difference(got[key], value, pointer);
    }
    for (const auto& [key, value] : got.items()) {
      if (!expected.contains(key)) return at + "/" + key + ": not in the reference";
    }
  }
  if (got.type() == expected.type() && got.is_array() && got.size() == expected.size()) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != expected[i])
        return first_difference(got[i], expected[i], at + "/" + std::to_string(i));
    }
  }
  return (at.empty() ? "/" : at) + ": " + shown_value(got) + " where the reference has " +
         shown_value(expected);
}

std::string shown(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Runs every case through the reader and fails on each difference that is
// no decision of the table above.
void compare_group(const std::string& group) {
  auto cases = reference_cases(group);
  if (!cases) GTEST_SKIP() << "node or an npm package of the reference is not installed";
  int equal = 0, refused_both = 0, known = 0;
  std::map<std::string, int> known_by_reason;
  std::vector<std::string> differences;
  for (const auto& c : *cases) {
    std::optional<std::string> got;
    std::string error;
    try {
      got = yaml_to_json(c.yaml);
    } catch (const Error& e) {
      error = e.what();
    }
    std::string difference;
    if (!got && !c.json) {
      ++refused_both;
      continue;
    }
    if (!got) {
      difference = "refused (" + error + "), the reference gives " + *c.json;
    } else if (!c.json) {
      difference = "gives " + *got + ", the reference refuses (" + c.refused + ")";
    } else if (auto ours = exact(*got), theirs = exact(*c.json); ours != theirs) {
      difference = ours && theirs ? "differs at " + first_difference(*ours, *theirs, "")
                                  : "gives " + *got + ", the reference " + *c.json;
    } else {
      ++equal;
      continue;
    }
    if (const auto* design = by_design(c, got ? exact(*got) : std::nullopt, error)) {
      ++known_by_reason[design->reason];
      continue;
    }
    differences.push_back(c.name + ": " + shown(c.yaml) + "\n  the reader " + difference);
  }
  for (const auto& [reason, count] : known_by_reason) {
    std::cout << "  " << count << " by design: " << reason << "\n";
    known += count;
  }
  std::cout << group << ": " << cases->size() << " cases, " << equal << " equal, " << refused_both
            << " refused by both, " << known << " different by design, " << differences.size()
            << " different\n";
  constexpr std::size_t k_shown = 30;
  for (std::size_t i = 0; i < differences.size() && i < k_shown; ++i) {
    std::cout << differences[i] << "\n";
  }
  EXPECT_TRUE(differences.empty()) << differences.size() << " cases differ from the reference";
}

TEST(YamlDifferential, ExactValueOfNumbers) {
  EXPECT_EQ(exact_value("1.250"), exact_value("125e-2"));
  EXPECT_EQ(exact_value("-0.0"), exact_value("0"));
  EXPECT_EQ(exact_value("100"), "1e2");
  EXPECT_NE(exact_value("9007199254740993"), exact_value("9007199254740992"));
  EXPECT_NE(exact_value("0.1"), exact_value("0.10000000000000001"));
}

TEST(YamlDifferential, TestSuite) { compare_group("suite"); }
TEST(YamlDifferential, WrittenDocuments) { compare_group("documents"); }
TEST(YamlDifferential, GeneratedScalars) { compare_group("scalars"); }
// A large public API description (@octokit/openapi) in five writer styles.
// Too large for valgrind: a valgrind run (as in CI) leaves it out by name.
TEST(YamlDifferential, PublicDescriptions) { compare_group("public"); }

}  // namespace
}  // namespace corvane_ai::documents
