/*
 * Checks how endpoint matchers choose operations and how operations are read out of OpenAPI and
 * Swagger texts. The matching tests go from one path pattern against one operation, through
 * matchers with several members, to lists of both. The reading tests give raw JSON to
 * operations_of and compare with hand-built lists, order included. The last test covers the
 * nearest paths and ids listed for a pattern that need not match any.
 */
#include "documents/operations.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.hpp"

namespace corvane_ai::documents {
namespace {

using test::error_of;

// The defaults make op("/pets") a get without an id. An absent id stays nullopt, so comparing with
// a parsed operation also shows that no id was made up.
Operation op(std::string path, std::string method = "get",
             std::optional<std::string> id = std::nullopt) {
  return {std::move(path), std::move(method), std::move(id)};
}

TEST(Selects, PathPatterns) {
  struct Case {
    std::string pattern;
    std::string path;
    bool selects;
  };
  const std::vector<Case> cases = {
      {"/pets", "/pets", true},
      {"/pets", "/pets/{petId}", false},
      {"/pets", "/Pets", false},
      // Braces are the document's own text, never a wildcard.
      {"/pets/{petId}", "/pets/{petId}", true},
      {"/pets/{id}", "/pets/{petId}", false},
      {"/pets/{petId}", "/pets/42", false},
      // The whole path: a trailing slash is a character like another.
      {"/pets/", "/pets", false},
      {"/pets", "/pets/", false},
      {"/pet?", "/pets", true},
      {"/pet?", "/pet", false},
      {"/pets?", "/pets/", false},
      {"/p?ts/?", "/pets/1", true},
      {"/pets/*", "/pets/{petId}", true},
      {"/pets/*", "/pets/", true},
      {"/pets/*", "/pets", false},
      {"/pets/*", "/pets/{petId}/photos", false},
      {"/*/{petId}", "/pets/{petId}", true},
      {"/pe*s", "/pets", true},
      {"/pe*s", "/pe/ts", false},
      {"*", "/pets", false},
      {"/pets/**", "/pets/{petId}/photos", true},
      {"/pets/**", "/pets", true},
      {"/pets/**", "/petshop", false},
      {"/**", "/pets/{petId}", true},
      {"**", "/pets/{petId}", true},
      {"/a/**/b", "/a/b", true},
      {"/a/**/b", "/a/x/y/b", true},
      {"/a/**/b", "/a/xb", false},
      {"/a/**/b", "/a/x/b/c", false},
      {"/a**", "/ab/c", true},
      {"**/photos", "/pets/{petId}/photos", true},
      {"/v?/**/{id}", "/v1/users/{id}", true},
      {"", "/pets", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selects({.path = c.pattern}, op(c.path)), c.selects) << c.pattern << " " << c.path;
  }
}

TEST(Selects, MethodsOperationIdsAndAbsentMembers) {
  struct Case {
    EndpointMatcher matcher;
    Operation operation;
    bool selects;
  };
  using Methods = std::vector<std::string>;
  // Members that are set must all hold, so the GET matcher for /pets rejects a post there, while
  // an absent member or an empty method list restricts nothing. Methods compare without regard to
  // case, operation ids with it. In an id `*` also crosses slashes, unlike in a path, but it still
  // needs an id to be there.
  const std::vector<Case> cases = {
      {{}, op("/pets"), true},
      {{.methods = Methods{"GET"}}, op("/pets"), true},
      {{.methods = Methods{"gEt"}}, op("/pets"), true},
      {{.methods = Methods{"post", "Delete"}}, op("/pets", "delete"), true},
      {{.methods = Methods{"post"}}, op("/pets"), false},
      {{.methods = Methods{}}, op("/pets"), true},
      {{.methods = Methods{"GETS"}}, op("/pets"), false},
      {{.path = "/pets", .methods = Methods{"GET"}}, op("/pets", "post"), false},
      // Status codes choose responses, not operations.
      {{.status_codes = Methods{"404"}}, op("/pets"), true},
      {{.operation_id = "listPets"}, op("/pets", "get", "listPets"), true},
      {{.operation_id = "listpets"}, op("/pets", "get", "listPets"), false},
      {{.operation_id = "list*"}, op("/pets", "get", "listPets"), true},
      {{.operation_id = "*Pet?"}, op("/pets", "get", "listPets"), true},
      {{.operation_id = "*Pet?"}, op("/pets", "get", "listPet"), false},
      {{.operation_id = "a*c"}, op("/pets", "get", "a/b/c"), true},
      {{.operation_id = "*"}, op("/pets"), false},
      {{.path = "/pets", .operation_id = "show*"}, op("/pets", "get", "listPets"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(selects(cases[i].matcher, cases[i].operation), cases[i].selects) << "case " << i;
  }
}

TEST(Selected, AnyMatcherInDocumentOrderEachOnce) {
  const std::vector<Operation> operations = {op("/pets", "get", "listPets"),
                                             op("/pets", "post", "createPet"),
                                             op("/pets/{petId}", "get", "showPet")};
  using Methods = std::vector<std::string>;
  // The matcher for the last operation is given first, yet the result follows the order of the
  // operations, not of the matchers.
  EXPECT_EQ(selected(operations, {{.operation_id = "showPet"}, {.path = "/pets"}}), operations);
  EXPECT_EQ(selected(operations, {{.path = "/pets/*"}, {.methods = Methods{"POST"}}}),
            (std::vector<Operation>{operations[1], operations[2]}));
  EXPECT_EQ(selected(operations, {{.path = "/dogs"}}), std::vector<Operation>{});
  // An empty list of matchers selects nothing, whereas a matcher with no members accepts an
  // operation.
  EXPECT_EQ(selected(operations, {}), std::vector<Operation>{});
}

// Every method of both versions, in document order; the other members of a
// path item, operations that are not objects and the operation-like objects
// elsewhere are none.
TEST(OperationsOf, SwaggerTwoAndOpenApiThree) {
  const std::string swagger =
      R"({"swagger":"2.0","info":{"title":"T","x":[{"get":{}}]},"paths":{)"
      R"("/pets":{"parameters":[{"name":"limit"}],"get":{"operationId":"listPets",)"
      R"("responses":{"200":{"description":"ok","schema":{"operationId":"no"}}}},)"
      R"("post":{"tags":["a"],"responses":{}}},)"
      R"("/pets/{petId}":{"x-get":{},"delete":{"operationId":7},"put":{"operationId":"upd"}}},)"
      R"("definitions":{"get":{"operationId":"no"}}})";
  // An operationId that is not a string, here 7, leaves the operation in the list without an id.
  EXPECT_EQ(
      operations_of(swagger, "api.json"),
      (std::vector<Operation>{op("/pets", "get", "listPets"), op("/pets", "post"),
                              op("/pets/{petId}", "delete"), op("/pets/{petId}", "put", "upd")}));

  // The version key comes last, so the first members cannot settle what kind of document this is.
  // GET in capitals and connect are not taken as methods, and 1e999, too large for a double, must
  // not make the reading fail.
  const std::string openapi =
      R"({"paths":{"/a":{"summary":"S","description":"D","servers":[{"url":"u"}],)"
      R"("parameters":[],"$ref":"#/x","trace":{},"patch":{},"head":{},"options":{},)"
      R"("delete":{},"post":{},"put":{},"get":{"operationId":"getA"},"GET":{},)"
      R"("connect":{},"query":null},"/b":{}},"info":{"version":1e999},"openapi":"3.1.0"})";
  std::vector<Operation> expected;
  for (const auto* method : {"trace", "patch", "head", "options", "delete", "post", "put"}) {
    expected.push_back(op("/a", method));
  }
  expected.push_back(op("/a", "get", "getA"));
  EXPECT_EQ(operations_of(openapi, "api.json"), expected);
  EXPECT_EQ(operations_of(R"({"openapi":"3.0.0"})", "api.json"), std::vector<Operation>{});
  // Names and ids decoded; blanks between tokens allowed.
  EXPECT_EQ(operations_of(R"({ "openapi" : "3.0.0", "paths" : { "/caf\u00e9\/\ud83d\ude00" : )"
                          R"({ "get" : { "operationId" : "a\"b\\" } } } })",
                          "api.json"),
            std::vector<Operation>{op("/café/😀", "get", "a\"b\\")});
}

TEST(OperationsOf, RefusesWhatIsNotAnOpenApiDocument) {
  // The version key counts only as a member of the top-level object, not nested in info, as an
  // array element or as a bare string.
  const std::vector<std::string> refused = {
      "{}", R"({"info":{"openapi":"3.0.0"},"paths":{"/a":{"get":{}}}})", R"(["openapi"])",
      R"("openapi")", "null"};
  for (const auto& document : refused) {
    EXPECT_FALSE(is_openapi_document(document)) << document;
    EXPECT_EQ(error_of([&] { operations_of(document, "api.yaml"); }),
              "api.yaml is not an OpenAPI document")
        << document;
  }
  // The key's presence decides, not its value or place: null passes, and so does swagger after
  // paths.
  for (const auto* document :
       {R"({"openapi":"3.0.0"})", R"({"paths":{},"swagger":"2.0"})", R"({"openapi":null})"}) {
    EXPECT_TRUE(is_openapi_document(document)) << document;
  }
  // Text cut off after a comma gets a different message from valid JSON of the wrong kind. Only
  // the first 20 characters, the length of the expected text, are compared.
  EXPECT_EQ(error_of([] { operations_of(R"({"openapi":"3.0.0",)", "api.yaml"); }).substr(0, 20),
            "api.yaml is not JSON");
}

TEST(NearestPaths, NearestFirstDistinctAtMostCount) {
  const std::vector<Operation> operations = {
      op("/users"),         op("/pets"),        op("/pets", "post"),
      op("/pets/{petId}"),  op("/stores/{id}"), op("/pets/{petId}/photos"),
      op("/pet", "delete"), op("/orders"),
  };
  // /pet is one deletion away from /pest, /pets differs in its last two letters, and /users is
  // farther still.
  EXPECT_EQ(nearest_paths(operations, "/pest", 3),
            (std::vector<std::string>{"/pet", "/pets", "/users"}));
  // What a wildcard takes costs nothing.
  EXPECT_EQ(nearest_paths(operations, "/pets/*/photo", 2),
            (std::vector<std::string>{"/pets/{petId}/photos", "/pets/{petId}"}));
  // Three paths match this pattern outright; the two expected are the first of them in document
  // order.
  EXPECT_EQ(nearest_paths(operations, "/pets/**", 2),
            (std::vector<std::string>{"/pets", "/pets/{petId}"}));
  // The eight operations have seven distinct paths, as /pets occurs twice. With no count given
  // five come back, and a count of 100 gives all seven.
  EXPECT_EQ(nearest_paths(operations, "/a").size(), 5U);
  EXPECT_EQ(nearest_paths(operations, "/a", 100).size(), 7U);
  EXPECT_EQ(nearest_paths({}, "/a"), std::vector<std::string>{});
  // The operation without an id is passed over, and an id that does not match still follows the
  // one that does.
  EXPECT_EQ(nearest_operation_ids(
                {op("/a", "get", "listPets"), op("/b"), op("/c", "get", "showPetById")}, "list*"),
            (std::vector<std::string>{"listPets", "showPetById"}));
}

}  // namespace
}  // namespace corvane_ai::documents
