#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/file_input.hpp"

// The JSON records exchanged with the service. Requests are written as
// compact JSON with every member present (null when it has no value); replies
// are read leniently (unknown members ignored) but reject duplicated or
// missing members and values of the wrong type or range.
namespace corvane_ai::service::models {

using types::FileInput;

struct RequestResponseInput {
  FileInput request;
  FileInput response;

  bool operator==(const RequestResponseInput&) const = default;
};

// Selects operations of an OpenAPI document.
struct EndpointMatcher {
  std::optional<std::string> path;
  std::optional<std::vector<std::string>> methods;
  std::optional<std::vector<std::string>> status_codes;
  std::optional<std::string> operation_id;

  bool operator==(const EndpointMatcher&) const = default;
};

struct OpenApiInput {
  // The whole document as compact JSON text, spliced into the request as it
  // is (documents reach tens of megabytes, so they never become a JSON tree).
  std::string document;
  EndpointMatcher matcher;

  bool operator==(const OpenApiInput&) const = default;
};

struct GenerationInput {
  std::optional<std::string> language;
  std::optional<RequestResponseInput> request_response;
  std::optional<std::vector<FileInput>> code;
  std::optional<OpenApiInput> openapi;
  std::optional<FileInput> test_template;
  std::optional<std::string> additional_instructions;

  bool operator==(const GenerationInput&) const = default;
};

struct RefineRecommendation {
  std::optional<std::string> recommendation;
  std::optional<std::string> diff;

  bool operator==(const RefineRecommendation&) const = default;
};

struct RefineOutput {
  std::vector<RefineRecommendation> recommendations;

  bool operator==(const RefineOutput&) const = default;
};

struct RefineInput {
  FileInput pact_tests;
  std::optional<std::vector<FileInput>> code;
  std::optional<std::string> user_instructions;
  std::optional<std::vector<std::string>> error_messages;
  std::optional<OpenApiInput> openapi;

  bool operator==(const RefineInput&) const = default;
};

struct PatchPactsInput {
  FileInput pact_tests;
  RefineOutput recommendations;

  bool operator==(const PatchPactsInput&) const = default;
};

enum class JobStatus { Completed, Accepted, Invalid };

struct StatusResponse {
  JobStatus status = JobStatus::Accepted;
  std::string session_id;
  std::chrono::sys_time<std::chrono::nanoseconds> submitted_at;
  std::string status_url;  // absolute http(s) URL, normalised
  std::string result_url;  // absolute http(s) URL, normalised

  bool operator==(const StatusResponse&) const = default;
};

struct GenerationOutput {
  std::string code;
  std::optional<std::string> id;
  std::string language;

  bool operator==(const GenerationOutput&) const = default;
};

struct PatchPactsOutput {
  std::string body;

  bool operator==(const PatchPactsOutput&) const = default;
};

struct AiCredits {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::int64_t remaining = 0;

  bool operator==(const AiCredits&) const = default;
};

struct OrganizationEntitlements {
  std::string name;
  bool plan_ai_enabled = false;
  bool preferences_ai_enabled = false;
  AiCredits ai_credits;

  bool operator==(const OrganizationEntitlements&) const = default;
};

struct UserEntitlements {
  std::vector<std::string> ai_permissions;

  bool operator==(const UserEntitlements&) const = default;
};

struct Entitlements {
  OrganizationEntitlements organization_entitlements;
  UserEntitlements user_entitlements;

  bool operator==(const Entitlements&) const = default;
};

struct ErrorResponse {
  nlohmann::json detail;  // any JSON value, null included
  std::optional<std::string> code;

  bool operator==(const ErrorResponse&) const = default;
};

// Compact JSON of a request. Throws an Error caused by "path contains invalid
// UTF-8 characters" when a file name is not valid UTF-8.
std::string write_json(const GenerationInput& input);
// The same text, written around the OpenAPI document in the document's own
// buffer: the document is most of a request, so it is neither copied nor
// read again.
std::string write_json(GenerationInput&& input);
std::string write_json(const RefineInput& input);
std::string write_json(const PatchPactsInput& input);

// Reads a reply record from JSON text. Throws an Error naming the offending
// member or value.
template <typename T>
T read_json(std::string_view text);
template <>
StatusResponse read_json<StatusResponse>(std::string_view text);
template <>
GenerationOutput read_json<GenerationOutput>(std::string_view text);
template <>
RefineOutput read_json<RefineOutput>(std::string_view text);
template <>
PatchPactsOutput read_json<PatchPactsOutput>(std::string_view text);
template <>
Entitlements read_json<Entitlements>(std::string_view text);
template <>
ErrorResponse read_json<ErrorResponse>(std::string_view text);
template <>
EndpointMatcher read_json<EndpointMatcher>(std::string_view text);

// The text form of an error reply used in client-error messages.
std::string error_text(const ErrorResponse& response);

}  // namespace corvane_ai::service::models
