/*
 * Answers an AI service's HTTP requests on a local port. One handler checks for a bearer token,
 * routes by method and path to a member that returns a Reply, then sends and logs that reply.
 * generate, review or patch computes a job's result during the submission itself; m_jobs then
 * holds it back until a ready time, so that a polling client sees the job run. Requests can be
 * handled on several threads, so m_mutex guards the job table, the next id and the credits used.
 */
#include "standin/service.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "standin/canned.hpp"
#include "standin/diff.hpp"

namespace corvane_ai::standin {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string error_body(const std::string& code, const std::string& message) {
  return ordered_json{{"detail", {{"message", message}}}, {"code", code}}.dump();
}

// A member that is text, or "" (absent, null or another type).
std::string text_at(const json& record, const json::json_pointer& pointer) {
  // contains() goes first because operator[] on a const record must not be given a pointer to a
  // missing member.
  return record.contains(pointer) && record[pointer].is_string()
             ? record[pointer].get<std::string>()
             : "";
}

// The caller's format must fit in 32 bytes with its terminator; the longer of the two used here, a
// full timestamp, takes 21.
std::string now_utc(const char* format) {
  auto now = std::time(nullptr);
  auto parts = fmt::gmtime(now);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// The test language asked for, or the one of the first input that has one.
std::string language_of(const json& input) {
  // An explicit /language wins over the inputs: with "java" in testTemplate and "go" in the first
  // code entry the answer is "java", but a /language of "python" beats both.
  auto language = text_at(input, "/language"_json_pointer);
  if (!language.empty()) return language;
  for (const auto* pointer : {"/testTemplate/language", "/code/0/language"}) {
    language = text_at(input, json::json_pointer(pointer));
    if (!language.empty()) return language;
  }
  return "typescript";
}

// Each kind of job turns its request record into its result record, or
// fails with the reply the service would give.
struct JobFailure {
  int status;
  std::string body;
};

// A recorded request and response take precedence over an OpenAPI document when the input has
// both. With neither, the test is written from a default Interaction, not refused.
std::string generate(const json& input) {
  auto language = language_of(input);
  Interaction interaction;
  if (input.contains("requestResponse") && input["requestResponse"].is_object()) {
    interaction =
        interaction_from_http(text_at(input, "/requestResponse/request/body"_json_pointer),
                              text_at(input, "/requestResponse/response/body"_json_pointer));
  } else if (input.contains("openapi") && input["openapi"].is_object()) {
    auto path = text_at(input, "/openapi/matcher/path"_json_pointer);
    // A missing document is passed on as JSON null, and a missing or empty path as nullopt, so
    // that interaction_from_openapi can tell "no path asked for" from a path.
    interaction = interaction_from_openapi(input["openapi"].value("document", json()),
                                           path.empty() ? std::nullopt : std::optional(path));
  }
  auto code = pact_test(language, interaction);
  if (!code) {
    throw JobFailure{400,
                     error_body("UNSUPPORTED_LANGUAGE",
                                fmt::format("The local stand-in writes tests in {}, not {}",
                                            fmt::join(supported_languages(), ", "), language))};
  }
  return ordered_json{{"code", *code}, {"id", "standin-generated"}, {"language", language}}.dump();
}

std::string review(const json& input) {
  if (!input.contains("pactTests") || !input["pactTests"].is_object()) {
    throw JobFailure{400, error_body("BAD_REQUEST", "pactTests is required")};
  }
  // Only pactTests itself is required. A missing filename becomes "pact.test"; a missing language
  // or body goes on as "".
  auto filename = text_at(input, "/pactTests/filename"_json_pointer);
  return ordered_json{
      {"recommendations", recommendations(filename.empty() ? "pact.test" : filename,
                                          text_at(input, "/pactTests/language"_json_pointer),
                                          text_at(input, "/pactTests/body"_json_pointer))}}
      .dump();
}

// Applies the diffs in order, each to the text the one before it left, so a later diff must fit
// the already patched test. One that does not apply fails the whole job, and no partly patched
// body is returned.
std::string patch(const json& input) {
  auto body = text_at(input, "/pactTests/body"_json_pointer);
  auto pointer = "/recommendations/recommendations"_json_pointer;
  if (!input.contains(pointer) || !input[pointer].is_array()) {
    throw JobFailure{400, error_body("BAD_REQUEST", "recommendations are required")};
  }
  std::size_t number = 0;
  for (const auto& recommendation : input[pointer]) {
    // Counted before the skip below, so the number in the error is the position in the client's
    // own list, from 1: if the second entry has no diff and the third conflicts, the message names
    // 3.
    ++number;
    auto diff = text_at(recommendation, "/diff"_json_pointer);
    if (diff.empty()) continue;
    auto patched = apply_diff(body, diff);
    if (!patched) {
      throw JobFailure{
          422, error_body("PATCH_CONFLICT",
                          fmt::format("Recommendation {} does not apply to the test", number))};
    }
    body = std::move(*patched);
  }
  return ordered_json{{"body", body}}.dump();
}

}  // namespace

StandIn::StandIn(StandInOptions options) : m_options(std::move(options)) {
  auto server = std::make_unique<httplib::Server>();
  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Reply reply{404, error_body("NOT_FOUND", "No such resource: " + request.path)};
    const auto& path = request.path;
    int id = 0;
    char tail[16] = {};
    // Both fields must match: "/jobs/7/status" gives id 7 and tail "status". The width 15 leaves
    // room for the terminator in tail, and a longer path such as "/jobs/7/status/x" yields
    // "status/x", which matches no route.
    bool job_url = std::sscanf(path.c_str(), "/jobs/%d/%15s", &id, tail) == 2;
    auto authorization = request.get_header_value("Authorization");
    // rfind from position 0 is a prefix test; a length of 7 is the scheme and its space with no
    // token after them.
    if (authorization.rfind("Bearer ", 0) != 0 || authorization.size() == 7) {
      reply = {401, error_body("AUTH", "A bearer token is required")};
    } else if (request.method == "GET" && path == "/api/ai/entitlement") {
      reply = entitlement();
    } else if (request.method == "POST" && path.rfind("/api/ai/", 0) == 0) {
      // Drops the 8 characters of "/api/ai/", so "/api/ai/generate" submits the kind "generate".
      reply = submit(path.substr(8), request.body);
    } else if (request.method == "HEAD" && job_url && std::string(tail) == "status") {
      reply = job_status(id);
    } else if (request.method == "GET" && job_url && std::string(tail) == "result") {
      reply = job_result(id);
    }
    response.status = reply.status;
    if (!m_options.version.empty()) response.set_header("X-Corvane-Ai-Version", m_options.version);
    if (!reply.body.empty()) response.set_content(reply.body, "application/json");
    log(request.method, path, reply);
  };
  // cpp-httplib also sends HEAD requests to the GET handlers, which is how the status poll gets
  // here.
  server->Get(".*", handle);
  server->Post(".*", handle);
  // Comes last because LocalServer starts serving in its constructor: the handlers must be
  // registered and m_options filled by then.
  m_server = std::make_unique<LocalServer>(std::move(server), m_options.port);
}

// Joins the serving thread while all members are still alive, since the handler works on them
// through `this`.
StandIn::~StandIn() { m_server->stop(); }

std::string StandIn::base_url() const { return fmt::format("http://127.0.0.1:{}", port()); }

StandIn::Reply StandIn::entitlement() const {
  std::lock_guard lock(m_mutex);
  auto total = m_options.credits;
  auto used = m_credits_used;
  // submit turns no job away for lack of credits, so used can pass total. The signed subtraction
  // then reports, for 1 credit and 2 jobs, -1 and not a huge unsigned number.
  ordered_json entitlements = {
      {"organizationEntitlements",
       {{"name", "Local stand-in"},
        {"planAiEnabled", true},
        {"preferencesAiEnabled", true},
        {"aiCredits",
         {{"total", total},
          {"used", used},
          {"remaining", static_cast<std::int64_t>(total) - static_cast<std::int64_t>(used)}}}}},
      {"userEntitlements", {{"aiPermissions", {"ai:generate", "ai:review"}}}},
  };
  return {200, entitlements.dump()};
}

StandIn::Reply StandIn::submit(const std::string& kind, const std::string& body) {
  std::string (*work)(const json&) = kind == "generate" ? generate
                                     : kind == "review" ? review
                                     : kind == "patch"  ? patch
                                                        : nullptr;
  if (work == nullptr) return {404, error_body("NOT_FOUND", "No such job: " + kind)};
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // one check covers both cases.
  auto input = json::parse(body, nullptr, false);
  if (!input.is_object()) return {400, error_body("BAD_REQUEST", "The body is not a JSON object")};
  std::string result;
  try {
    // Runs before the lock is taken, so a long computation does not hold up polls of other jobs.
    result = work(input);
  } catch (const JobFailure& failure) {
    return {failure.status, failure.body};
  }
  std::lock_guard lock(m_mutex);
  // A job refused for its request costs nothing; every one accepted, one
  // credit, so that a run of several jobs can be followed in `status`.
  ++m_credits_used;
  int id = m_next_job++;
  // The result is complete already; only the ready time keeps it from the client. Jobs are not
  // removed, so a result can be fetched more than once.
  m_jobs[id] = {std::chrono::steady_clock::now() + m_options.job_duration, std::move(result)};
  return {k_submitted, submission_reply(id, base_url(), now_utc("%Y-%m-%dT%H:%M:%SZ")),
          fmt::format("job {}", id)};
}

StandIn::Reply StandIn::job_status(int id) const {
  std::lock_guard lock(m_mutex);
  auto job = m_jobs.find(id);
  if (job == m_jobs.end()) return {404, error_body("NOT_FOUND", "No such job")};
  bool done = std::chrono::steady_clock::now() >= job->second.ready;
  return {done ? k_done : k_running, "", done ? "done" : "running"};
}

StandIn::Reply StandIn::job_result(int id) const {
  std::lock_guard lock(m_mutex);
  auto job = m_jobs.find(id);
  if (job == m_jobs.end()) return {404, error_body("NOT_FOUND", "No such job")};
  // The exact opposite of the test in job_status, on the same steady clock: once a poll has said
  // done, the result is not refused as still running.
  if (std::chrono::steady_clock::now() < job->second.ready) {
    return {409, error_body("JOB_RUNNING", "The job has not finished yet")};
  }
  return {200, job->second.result};
}

// Takes m_mutex itself to keep lines whole, so it must be called without it. A submission logs,
// for example, "09:30:00 POST /api/ai/generate -> 202 (job 1)".
void StandIn::log(const std::string& method, const std::string& path, const Reply& reply) {
  std::lock_guard lock(m_mutex);
  fmt::print(m_options.log, "{} {} {} -> {}{}\n", now_utc("%H:%M:%S"), method, path, reply.status,
             reply.note.empty() ? "" : " (" + reply.note + ")");
  // Flushed per line so that the log can be followed while it goes to a file or a pipe.
  std::fflush(m_options.log);
}

}  // namespace corvane_ai::standin
