#pragma once

// The stand-in's canned work: Pact tests written from an example interaction,
// and review recommendations with the diffs (diff.hpp) they propose.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_ai::standin {

// One HTTP interaction, as far as the tests written here need it.
struct Interaction {
  std::string method = "GET";
  std::string path = "/items/1";
  std::string request_body;
  int status = 200;
  std::string content_type = "application/json";
  std::string response_body = R"({"id":1,"name":"example"})";
};

// The interaction an example request and response describe, given as HTTP
// text ("GET /pets/1 HTTP/1.1", headers, blank line, body). What cannot be
// read keeps its default.
Interaction interaction_from_http(const std::string& request, const std::string& response);

// The first operation of an OpenAPI document whose path matches `pattern`
// (`?`, `*` and `**` wildcards; none: any path).
Interaction interaction_from_openapi(const nlohmann::json& document,
                                     const std::optional<std::string>& pattern);

// The languages tests are written in, in lower case.
const std::vector<std::string>& supported_languages();

// A Pact consumer test for `interaction` in `language` (in any case);
// nothing for a language not in `supported_languages`.
std::optional<std::string> pact_test(const std::string& language, const Interaction& interaction);

// Review recommendations for the test `body` (RefineRecommendation records).
nlohmann::json recommendations(const std::string& filename, const std::string& language,
                               const std::string& body);

}  // namespace corvane_ai::standin
