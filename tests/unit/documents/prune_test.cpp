/*
 * Checks that cutting a description down to one operation keeps what that operation needs: its
 * path item's shared members, the top-level members that apply to it and whatever its references
 * reach, directly or through others. Small documents are compared as exact text, so member order
 * and number spelling such as 1.50e2 count too. Unusable input, including a document short of any
 * one byte, may only end in Error. The last test works on a large public description and compares
 * parsed values instead.
 */
#include "documents/prune.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/openapi.hpp"
#include "error.hpp"

namespace corvane_ai::documents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Owner and Pet refer to each other, Tag to Name through a chain, the path
// item's parameter to a schema of its own; one path holds a `/` and one
// schema name a brace, written as `~1` and `%7B` in the references.
constexpr std::string_view k_document =
    R"({"openapi":"3.0.3","info":{"title":"Pets","version":"1"},)"
    R"("servers":[{"url":"https://pets.test"}],"security":[{"key":[]}],"tags":[{"name":"t"}],)"
    R"("paths":{"/pets/{id}":{"summary":"One pet","parameters":[{"$ref":"#/components/parameters/Id"}],)"
    R"("get":{"responses":{"200":{"description":"ok","content":{"application/json":)"
    R"({"schema":{"$ref":"#/components/schemas/Pet"}}}}}},)"
    R"("delete":{"responses":{"204":{"$ref":"#/components/responses/Gone"}}}},)"
    R"("/a/b":{"get":{"responses":{"200":{"$ref":"#/components/responses/Odd"}}}},)"
    R"("/c":{"get":{"parameters":[{"name":"q","in":"query"},{"name":"r","in":"query"}]}}},)"
    R"("components":{"schemas":{"Pet":{"properties":{"owner":{"$ref":"#/components/schemas/Owner"},)"
    R"("tag":{"$ref":"#/components/schemas/Tag"}}},)"
    R"("Owner":{"properties":{"pets":{"items":{"$ref":"#/components/schemas/Pet"}}}},)"
    R"("Tag":{"$ref":"#/components/schemas/Name"},"Name":{"type":"string","maxLength":1.50e2},)"
    R"("Unused":{"type":"integer"},"{x}":{"$ref":"other.json#/X"},"Key":{"type":"integer"}},)"
    R"("parameters":{"Id":{"name":"id","in":"path","schema":{"$ref":"#/components/schemas/Key"}}},)"
    R"("responses":{"Gone":{"description":"gone"},"Odd":{"description":"odd","content":)"
    R"({"a/json":{"schema":{"$ref":"#/x-defs/a~1b~0c"}},)"
    R"("b/json":{"schema":{"$ref":"#/components/schemas/%7Bx%7D"}},)"
    R"("c/json":{"schema":{"$ref":"#/components/schemas/Missing"}},)"
    R"("d/json":{"schema":{"$ref":"#/paths/~1c/get/parameters/1"}}}}},)"
    R"("securitySchemes":{"key":{"type":"apiKey","name":"X-Key","in":"header"}}},)"
    R"("x-defs":{"a/b~c":{"type":"string"},"b":{"type":"string"}}})";

// Each expected text over k_document begins with this, ending in a comma so that paths can follow.
// The top-level tags are not kept.
constexpr std::string_view k_kept_top =
    R"({"openapi":"3.0.3","info":{"title":"Pets","version":"1"},)"
    R"("servers":[{"url":"https://pets.test"}],"security":[{"key":[]}],)";
// The schemes stay although no `$ref` leads to them, because security names them by key. The
// closing brace of components is left to each case.
constexpr std::string_view k_schemes =
    R"("securitySchemes":{"key":{"type":"apiKey","name":"X-Key","in":"header"}})";

struct Case {
  std::string path;
  std::string method;
  std::string expected;
};

TEST(PrunedDocument, KeepsTheOperationAndWhatItReferences) {
  // In the first case Pet leads to Owner and Owner back to Pet, so following must stop at what is
  // already taken; Tag brings Name, and the path's parameter Id brings Key. Unused goes. In the
  // last case `a~1b~0c` stands for the name a/b~c, and the whole parameters array of /c stays, so
  // index 1 still points at r.
  const Case cases[] = {
      {"/pets/{id}", "get",
       std::string(k_kept_top) +
           R"("paths":{"/pets/{id}":{"summary":"One pet","parameters":[{"$ref":"#/components/parameters/Id"}],)"
           R"("get":{"responses":{"200":{"description":"ok","content":{"application/json":)"
           R"({"schema":{"$ref":"#/components/schemas/Pet"}}}}}}}},)"
           R"("components":{"schemas":{"Pet":{"properties":{"owner":{"$ref":"#/components/schemas/Owner"},)"
           R"("tag":{"$ref":"#/components/schemas/Tag"}}},)"
           R"("Owner":{"properties":{"pets":{"items":{"$ref":"#/components/schemas/Pet"}}}},)"
           R"("Tag":{"$ref":"#/components/schemas/Name"},"Name":{"type":"string","maxLength":1.50e2},)"
           R"("Key":{"type":"integer"}},)"
           R"("parameters":{"Id":{"name":"id","in":"path","schema":{"$ref":"#/components/schemas/Key"}}},)" +
           std::string(k_schemes) + "}}"},
      {"/pets/{id}", "delete",
       std::string(k_kept_top) +
           R"("paths":{"/pets/{id}":{"summary":"One pet","parameters":[{"$ref":"#/components/parameters/Id"}],)"
           R"("delete":{"responses":{"204":{"$ref":"#/components/responses/Gone"}}}}},)"
           R"("components":{"schemas":{"Key":{"type":"integer"}},)"
           R"("parameters":{"Id":{"name":"id","in":"path","schema":{"$ref":"#/components/schemas/Key"}}},)"
           R"("responses":{"Gone":{"description":"gone"}},)" +
           std::string(k_schemes) + "}}"},
      // An element of an array brings the array; a reference to nothing or
      // to another file stays as it was.
      {"/a/b", "get",
       std::string(k_kept_top) +
           R"("paths":{"/a/b":{"get":{"responses":{"200":{"$ref":"#/components/responses/Odd"}}}},)"
           R"("/c":{"get":{"parameters":[{"name":"q","in":"query"},{"name":"r","in":"query"}]}}},)"
           R"("components":{"schemas":{"{x}":{"$ref":"other.json#/X"}},)"
           R"("responses":{"Odd":{"description":"odd","content":)"
           R"({"a/json":{"schema":{"$ref":"#/x-defs/a~1b~0c"}},)"
           R"("b/json":{"schema":{"$ref":"#/components/schemas/%7Bx%7D"}},)"
           R"("c/json":{"schema":{"$ref":"#/components/schemas/Missing"}},)"
           R"("d/json":{"schema":{"$ref":"#/paths/~1c/get/parameters/1"}}}}},)" +
           std::string(k_schemes) + R"(},"x-defs":{"a/b~c":{"type":"string"}}})"},
  };
  // One pruner serves all the cases, so anything left over from an earlier operation would show in
  // a later text.
  DocumentPruner pruner(k_document);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(pruned_document(k_document, {c.path, c.method, {}}), c.expected);
    EXPECT_EQ(pruner.pruned({c.path, c.method, {}}), c.expected);
  }
}

TEST(PrunedDocument, KeepsWhatSwagger2DocumentsShare) {
  // Swagger 2.0 has its shared parts at the top level: parameters is cut to the referenced Q, and
  // definitions, with nothing referenced in it, disappears altogether. host, basePath, schemes,
  // consumes and produces stay because they apply to the operation without a reference.
  constexpr std::string_view document =
      R"({"swagger":"2.0","info":{"title":"T","version":"1"},"host":"h.test","basePath":"/v1",)"
      R"("schemes":["https"],"consumes":["a/json"],"produces":["a/json"],)"
      R"("paths":{"/p":{"get":{"parameters":[{"$ref":"#/parameters/Q"}]},"put":{}}},)"
      R"("parameters":{"Q":{"name":"q","in":"query","type":"string"},"R":{}},)"
      R"("definitions":{"D":{}},"securityDefinitions":{"basic":{"type":"basic"}},"tags":[]})";
  EXPECT_EQ(
      pruned_document(document, {"/p", "get", {}}),
      R"({"swagger":"2.0","info":{"title":"T","version":"1"},"host":"h.test","basePath":"/v1",)"
      R"("schemes":["https"],"consumes":["a/json"],"produces":["a/json"],)"
      R"("paths":{"/p":{"get":{"parameters":[{"$ref":"#/parameters/Q"}]}}},)"
      R"("parameters":{"Q":{"name":"q","in":"query","type":"string"}},)"
      R"("securityDefinitions":{"basic":{"type":"basic"}}})");
}

TEST(PrunedDocument, RefusesAnOperationTheDocumentLacks) {
  // An unknown path, a known path without that method, and a path in pointer spelling: the
  // operation's path is compared as the document writes it, /a/b, not as /a~1b.
  const Operation absent[] = {{"/nowhere", "get", {}}, {"/a/b", "post", {}}, {"/a~1b", "get", {}}};
  for (const auto& operation : absent) {
    EXPECT_THROW(pruned_document(k_document, operation), Error) << operation.path;
  }
  // The first text is valid JSON but no object, the second ends inside a string.
  EXPECT_THROW(pruned_document(R"(["paths"])", {"/a", "get", {}}), Error);
  EXPECT_THROW(pruned_document(R"({"paths":{"/a":{"get":{"x":"})", {"/a", "get", {}}), Error);
}

// The document with any one byte left out: read or refused, never past its
// end nor with any other error.
TEST(PrunedDocument, ReadsADamagedDocumentSafely) {
  for (std::size_t at = 0; at < k_document.size(); ++at) {
    auto damaged = std::string(k_document.substr(0, at)) + std::string(k_document.substr(at + 1));
    // The first operation follows the cycle and the chain, the second the escaped, missing and
    // foreign references.
    for (const auto& [path, method] : {std::pair{"/pets/{id}", "get"}, {"/a/b", "get"}}) {
      try {
        // The result is not looked at, since some damaged texts still read well, such as one with
        // a letter gone from a title. Any exception other than Error escapes and fails the test.
        pruned_document(damaged, {path, method, {}});
      } catch (const Error&) {
      }
    }
  }
}

fs::path modules_dir() {
  // The environment variable wins over the path built in under the same name; set but empty, it
  // counts as not set.
  if (const char* dir = std::getenv("CORVANE_CONFORMANCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return CORVANE_CONFORMANCE_DIR;
}

// Every `$ref` string under `value`.
void each_ref(const json& value, const std::function<void(const std::string&)>& visit) {
  if (value.is_object()) {
    // A `$ref` that is not a string is no reference, but the loop below still searches it like any
    // other member.
    if (auto ref = value.find("$ref"); ref != value.end() && ref->is_string()) visit(*ref);
    for (const auto& member : value) each_ref(member, visit);
  } else if (value.is_array()) {
    for (const auto& element : value) each_ref(element, visit);
  }
}

// Over a large public description: each pruned document is smaller than the
// whole, holds its operation, and resolves each of its local references to
// the same value the whole document has there.
TEST(PrunedDocument, ResolvesEveryReferenceOfAPublicDescription) {
  auto file = modules_dir() / "@octokit" / "openapi" / "generated" / "api.github.com.json";
  if (!fs::exists(file)) {
    // A missing file skips the test, unless this variable is set, to any value at all; then it
    // fails, so such a run cannot pass without the file.
    if (std::getenv("CORVANE_REQUIRE_CONFORMANCE") != nullptr) {
      FAIL() << file << " is missing: run scripts/install-deps.sh";
    }
    GTEST_SKIP() << file << " is missing";
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  auto document = openapi::read_document(raw.str(), file.string(), "test");
  auto whole = json::parse(document);
  std::vector<Operation> operations;
  for (const auto& [path, item] : whole.at("paths").items()) {
    for (const auto& [method, ignored] : item.items()) {
      // Whatever is not one of these four members is taken for a method.
      if (method != "parameters" && method != "servers" && method != "summary" &&
          method != "description") {
        operations.push_back({path, method, {}});
      }
    }
  }
  // Without this, the loop below would pass without checking anything if no operations were found.
  ASSERT_GT(operations.size(), 500u);
  DocumentPruner pruner(document);
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.method + " " + operation.path);
    auto text = pruner.pruned(operation);
    EXPECT_LT(text.size(), document.size());
    auto pruned = json::parse(text);
    EXPECT_EQ(pruned.at("paths").at(operation.path).at(operation.method),
              whole.at("paths").at(operation.path).at(operation.method));
    std::set<std::string> seen;
    each_ref(pruned, [&](const std::string& ref) {
      // The insert comes last, so only local references are recorded, and each is checked once per
      // pruned text however often it occurs.
      if (ref.empty() || ref[0] != '#' || !seen.insert(ref).second) return;
      // Dropping the `#` leaves a JSON pointer: #/components/schemas/Pet becomes
      // /components/schemas/Pet. The pointer class decodes ~1 and ~0 but not percent escapes.
      json::json_pointer pointer(ref.substr(1));
      // A failed ASSERT returns from this lambda only, so the remaining references are still
      // checked, and the lookup below is not reached for a place that is absent.
      ASSERT_TRUE(pruned.contains(pointer)) << ref;
      EXPECT_EQ(pruned.at(pointer), whole.at(pointer)) << ref;
    });
  }
}

}  // namespace
}  // namespace corvane_ai::documents
