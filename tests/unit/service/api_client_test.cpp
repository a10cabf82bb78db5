#include "service/api_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error.hpp"
#include "logging/capture.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "support/raw_server.hpp"
#include "unit/service/api_client_fixture.hpp"
#include "version/version.hpp"

namespace corvane_ai::service {
namespace {

using namespace std::chrono;
using test::FakeService;
using test::Reply;

using test::chain_text;
using test::error_hints_of;
using test::error_of;

TEST_F(ApiClientTest, ConstructionLogsInOrderWithoutSecrets) {
  logging::Capture capture("trace");
  auto base = fake.base_url();
  base.insert(base.find("//") + 2, "user:hunter2@");
  client(token(k_token), base + "/prefix");
  const auto& text = capture.text();
  const std::vector<std::string> expected = {
      "Building API client",
      "User-Agent: corvane-ai/" + version::display(version::current_version()),
      "Using HTTP timeout: 30s",
      "Using WebPKI certs",
      "Using token",
      "Using base URL: http://user:***@127.0.0.1:",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    at = found;
  }
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find(k_token), std::string::npos);
  EXPECT_EQ(text.find("HTTP_TIMEOUT"), std::string::npos);
}

TEST_F(ApiClientTest, HttpTimeoutForms) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "30s"},
      {"45", "45s"},
      {"+45", "45s"},
      {"0", "0s"},
      {"-5", "30s"},
      {"45s", "30s"},
      {"4.5", "30s"},
      {" 45", "30s"},
      {"", "30s"},
      {"+", "30s"},
      {"123456789012345678901", "30s"},
      {"18446744073709551615", "18446744073709551615s"},
      {"18446744073709551616", "30s"},
      {"4\xff", "30s"},  // not UTF-8: unset
  };
  for (const auto& [value, timeout] : cases) {
    variables.clear();
    if (value) variables["HTTP_TIMEOUT"] = *value;
    logging::Capture capture("corvane_ai::client=debug");
    client();
    const auto& text = capture.text();
    EXPECT_NE(text.find("Using HTTP timeout: " + timeout + "\n"), std::string::npos)
        << value.value_or("<unset>") << "\n"
        << text;
    bool read = value && value != "4\xff";
    EXPECT_EQ(text.find("Using HTTP_TIMEOUT from environment") != std::string::npos, read);
    bool invalid = read && timeout == "30s" && !value->empty();
    EXPECT_EQ(timeout_problem(env()).has_value(), invalid) << *value;
  }
}

TEST_F(ApiClientTest, ApiBaseFromTheBaseUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h.example", "http://h.example/api/ai/"},
      {"https://h.example:8443", "https://h.example:8443/api/ai/"},
      {"https://h.example/prefix/deeper?q=1", "https://h.example/api/ai/?q=1"},
  };
  for (const auto& [base, api_base] : cases) {
    EXPECT_EQ(client(token(k_token), base).api_base(), api_base) << base;
  }
  auto config = config_for("https://h.example/x", std::nullopt);
  config.corvane->ai->root_path = "/custom/ai";
  EXPECT_EQ(ApiClient(config, env(), seams()).api_base(), "https://h.example/custom/ai/");

  // A query of the base never reaches a request.
  EXPECT_EQ(client(token(k_token), "https://h.example/?q=1").get("entitlement").url,
            "https://h.example/api/ai/entitlement");
}

// Each is refused with its reason, checked before libcurl's parser where
// that would name only the part a blank broke ("Bad hostname").
TEST_F(ApiClientTest, UnusableBaseUrlsFailWhenBuilt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"localhost:8080", "the URL has no scheme"},
      {"example.com", "the URL has no scheme"},
      {"", "the URL is empty"},
      {"ftp://example.com", "unsupported URL scheme `ftp`"},
      {"https://", "No host part in the URL"},
      {"u:pw@localhost:8080", "the URL has no scheme"},
      {"https://u:pw@example.com:99999",
       "Port number was not a decimal number between 0 and 65535"},
      {"http://127.0.0.1:8080 ", "the URL ends with a space"},
      {" https://example.com", "the URL begins with a space"},
      {"https://u:pw@exa mple.com", "the URL holds a space after `https://u:***@exa`"},
      {"https://u:p w@example.com", "the URL holds a space after `https://u:***`"},
      {"https://example.com/\t", "the URL ends with a tab"},
      {"https://example.com\n/x", "the URL holds a line break after `https://example.com`"},
      {"https://example.com\x7f", "the URL ends with a control character"},
  };
  for (const auto& [base, reason] : cases) {
    auto text = chain_text([&] { client(token(k_token), base); });
    EXPECT_EQ(text, "Invalid base URL `" + redact_url(base) + "`\n" + reason + "\n") << base;
    EXPECT_EQ(text.find("pw@"), std::string::npos) << text;
    EXPECT_EQ(error_of([&] { check_base_url(base); }),
              "Invalid base URL `" + redact_url(base) + "`");
  }
  EXPECT_EQ(error_of([&] { check_base_url("https://example.com/x?y=1"); }), "<no error>");
  EXPECT_EQ(chain_text([&] { ApiClient(config_for(std::nullopt, token("t")), env(), seams()); }),
            "Tenant URL not configured\n");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApiClientTest, Credentials) {
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  struct Case {
    std::optional<config::BrokerAuth> auth;
    std::optional<std::string> header;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      // The blank after "Bearer" is optional whitespace to an HTTP parser.
      {token(""), "Bearer"},
      {token(k_token), "Bearer " + std::string(k_token)},
      {config::BrokerAuth{config::BrokerAuth::UsernamePassword{"user", "pass"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    logging::Capture capture("corvane_ai::client=debug");
    auto api = client(c.auth);
    EXPECT_EQ(api.entitlements().organization_entitlements.ai_credits.remaining, 7);
    auto sent = fake.requests().back();
    EXPECT_EQ(sent.header("Authorization"), c.header);
    EXPECT_EQ(capture.text().find("Using token") != std::string::npos, c.header.has_value());
  }
}

TEST_F(ApiClientTest, RequestsCarryTheDefaultHeaders) {
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  client().entitlements();
  auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.path, "/api/ai/entitlement");
  EXPECT_EQ(sent.header("User-Agent"),
            "corvane-ai/" + version::display(version::current_version()));
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_EQ(sent.header("Accept-Encoding"), "gzip, br");
}

TEST_F(ApiClientTest, CompressedRepliesAreDecoded) {
  for (const char* encoding : {"gzip", "br"}) {
    fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements, .encoding = encoding});
    EXPECT_EQ(client().entitlements().organization_entitlements.name, "Org") << encoding;
  }
}

TEST_F(ApiClientTest, TheTokenNeverTravelsInClearToAnotherOrigin) {
  // A redirect to another host does not carry the token.
  fake.on("GET", "/api/ai/entitlement",
          Reply{.status = 302, .headers = {{"Location", fake.localhost_url() + "/elsewhere"}}});
  fake.on("GET", "/elsewhere", Reply{.body = k_entitlements});
  client().entitlements();
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + std::string(k_token));
  EXPECT_EQ(sent[1].path, "/elsewhere");
  EXPECT_EQ(sent[1].header("Authorization"), std::nullopt);

  // A job whose URLs point to another origin over plain HTTP.
  auto origin = fake.localhost_url();
  fake.on(
      "POST", "/api/ai/generate",
      Reply{.status = 202,
            .body = R"({"status":"accepted","sessionId":"s","submittedAt":"2025-05-01T09:30:00Z",)"
                    R"("statusUrl":")" +
                    origin + R"(/jobs/1/status","resultUrl":")" + origin + R"(/jobs/1/result"})"});
  fake.on("HEAD", "/jobs/1/status", Reply{.status = 200});
  fake.on("GET", "/jobs/1/result", Reply{.body = k_generation});
  EXPECT_EQ(chain_text([&] { client().generate({}); }),
            "Refusing to send the token over plain HTTP to " + origin + "\n");
  EXPECT_TRUE(fake.requests("/jobs/1/status").empty());
  // Without a token there is nothing to protect.
  EXPECT_EQ(client(std::nullopt).generate({}).code, "test code");
}

TEST_F(ApiClientTest, RetriesTransientReplies) {
  logging::Capture capture("http_retry=warn");
  fake.on("GET", "/api/ai/entitlement",
          std::vector<Reply>{
              {.status = 503}, {.status = 503}, {.status = 503}, {.body = k_entitlements}});
  EXPECT_EQ(client().entitlements().user_entitlements.ai_permissions.at(0), "ai:use");
  EXPECT_EQ(fake.requests().size(), 4u);
  for (const char* warning : {"Retry attempt #0. Sleeping 500ms", "Retry attempt #1. Sleeping 1s",
                              "Retry attempt #2. Sleeping 2s"}) {
    EXPECT_NE(capture.text().find(warning), std::string::npos) << capture.text();
  }
  EXPECT_EQ(sleeps, (std::vector<nanoseconds>{500ms, 1s, 2s}));
}

TEST_F(ApiClientTest, FailuresAfterRetries) {
  fake.on("GET", "/api/ai/entitlement", Reply{.status = 503});
  EXPECT_EQ(chain_text([&] { client().entitlements(); }),
            "Server error: 503 Service Unavailable\n");
  EXPECT_EQ(fake.requests().size(), 4u);

  FakeService gone;
  auto base = gone.base_url();
  auto api = client(token(k_token), base);
  gone.on("GET", "/api/ai/entitlement",
          Reply{.body = k_entitlements, .fault = Reply::Fault::DropMidBody});
  auto text = chain_text([&] { api.entitlements(); });
  EXPECT_TRUE(text.starts_with("Request failed after 3 retries\n")) << text;
  EXPECT_EQ(gone.requests().size(), 4u);
}

TEST_F(ApiClientTest, DroppedConnectionIsRetried) {
  fake.on("GET", "/api/ai/entitlement",
          std::vector<Reply>{{.body = k_entitlements, .fault = Reply::Fault::DropMidBody},
                             {.body = k_entitlements}});
  EXPECT_EQ(client().entitlements().organization_entitlements.name, "Org");
  EXPECT_EQ(fake.requests().size(), 2u);
}

// Each unwanted reply names its URL in a hint; a body that is not JSON is
// summarised there (an HTML page is never shown), with the question a wrong
// base URL raises.
TEST_F(ApiClientTest, StatusCheckMessages) {
  struct Case {
    Reply reply;
    std::string error;
    std::string answered;  // after "the server at URL answered "
    std::size_t attempts = 1;
  };
  const std::string wrong_server = ": is `broker.base-url` your tenant's address?";
  const std::string page = "<!DOCTYPE html>\n<html><title>Not Found</title>\n<p>gone</p></html>";
  const std::vector<Case> cases = {
      {{.status = 404, .body = R"({"detail":"Not here"})"},
       "Client error: 404 Not Found Not here",
       "404"},
      {{.status = 404, .body = R"({"message":"no route"})"},
       R"(Client error: 404 Not Found {"message":"no route"})",
       "404"},
      {{.status = 404, .body = "<html>gone</html>", .content_type = "text/html"},
       "Client error: 404 Not Found",
       "404 with an HTML page" + wrong_server},
      {{.status = 404, .body = "  " + page, .content_type = "text/plain"},
       "Client error: 404 Not Found",
       "404 with an HTML page" + wrong_server},
      {{.status = 404, .body = "{}", .content_type = "text/html; charset=utf-8"},
       "Client error: 404 Not Found",
       "404 with an HTML page" + wrong_server},
      {{.status = 404, .content_type = "text/plain"}, "Client error: 404 Not Found ", "404"},
      {{.status = 401, .body = R"({"code":"AUTH","detail":{"message":"Token expired"}})"},
       "Client error: 401 Unauthorized AUTH Token expired",
       "401"},
      {{.status = 400, .body = "bad \xff\xfe input", .content_type = "text/plain"},
       "Client error: 400 Bad Request bad \xEF\xBF\xBD\xEF\xBF\xBD input",
       "400 with a reply that is not JSON" + wrong_server},
      {{.status = 400, .body = std::string(201, 'x'), .content_type = "text/plain"},
       "Client error: 400 Bad Request",
       "400 with a reply that is not JSON" + wrong_server},
      {{.status = 400, .body = "two\nlines", .content_type = "text/plain"},
       "Client error: 400 Bad Request",
       "400 with a reply that is not JSON" + wrong_server},
      {{.status = 302}, "Invalid response status code: 302 Found", "302"},
      {{.status = 599}, "Server error: 599 <unknown status code>", "599", 4},
      {{.status = 502, .body = page, .content_type = "text/html"},
       "Server error: 502 Bad Gateway",
       "502 with an HTML page" + wrong_server,
       4},
      {{.status = 200, .headers = {{"X-Corvane-Status-Code", "403"}}, .body = R"({"detail":"no"})"},
       "Client error: 403 Forbidden no",
       "403"},
      {{.status = 200, .headers = {{"X-Corvane-Status-Code", "999"}}},
       "Invalid response status code: 999 <unknown status code>",
       "999"},
      {{.body = page, .content_type = "text/html"},
       "Unable to parse entitlements from Corvane API\nerror decoding response body",
       "200 with an HTML page" + wrong_server},
  };
  for (const auto& c : cases) {
    fake.on("GET", k_entitlement_path, c.reply);
    auto before = fake.requests().size();
    auto text = chain_text([&] { client().entitlements(); });
    EXPECT_TRUE(text.starts_with(c.error + "\n")) << text;
    auto hints = error_hints_of([&] { client().entitlements(); });
    ASSERT_FALSE(hints.empty()) << c.error;
    EXPECT_EQ(hints.front(),
              "the server at " + fake.url(k_entitlement_path) + " answered " + c.answered);
    EXPECT_EQ(fake.requests().size(), before + 2 * c.attempts) << c.error;
  }
}

// http:// to a TLS port gets no reply: retried, then named with the question
// of the scheme.
TEST_F(ApiClientTest, PlainHttpToATlsPortAsksForHttps) {
  if (test::k_windows) GTEST_SKIP() << "the HTTPS fake needs OpenSSL";
  FakeService tls(FakeService::Tls::Server);
  auto url = "http" + tls.base_url().substr(tls.base_url().find(':'));
  auto port = url.substr(url.rfind(':') + 1);
  auto body = [&] { client(std::nullopt, url).entitlements(); };
  EXPECT_EQ(chain_text(body), "Request failed after 3 retries\n" + url + k_entitlement_path +
                                  ": 127.0.0.1 port " + port +
                                  " closed the connection without a reply\n");
  EXPECT_EQ(error_hints_of(body),
            std::vector<std::string>{"if the server at 127.0.0.1 port " + port +
                                     " speaks TLS, should `broker.base-url` begin with https://?"});
  EXPECT_TRUE(tls.requests().empty());
}

// A job URL on another origin than the base URL raises no question about
// `broker.base-url`, and is named without its credentials or query, in the
// log too.
TEST_F(ApiClientTest, JobUrlsAreNamedWithoutTheirSecrets) {
  logging::Capture capture("corvane_ai::client=debug");
  auto elsewhere = fake.localhost_url();
  elsewhere.insert(elsewhere.find("://") + 3, "user:pw@");
  fake.on("POST", "/api/ai/generate",
          Reply{.status = 202,
                .body = fmt::format(
                    R"({{"status":"accepted","sessionId":"s",)"
                    R"("submittedAt":"2025-05-01T09:30:00Z",)"
                    R"("statusUrl":"{0}/status","resultUrl":"{0}/result?sig=s3cr3t#f"}})",
                    elsewhere)});
  fake.on("HEAD", "/status", Reply{.status = 200});
  fake.on("GET", "/result",
          Reply{.status = 404, .body = "<html></html>", .content_type = "text/html"});
  EXPECT_EQ(error_hints_of([&] { client(std::nullopt).generate({}); }),
            std::vector<std::string>{"the server at " + fake.localhost_url() +
                                     "/result answered 404 with an HTML page"});
  EXPECT_NE(capture.text().find("HEAD " + fake.localhost_url() + "/status\n"), std::string::npos)
      << capture.text();
  for (const char* secret : {"pw@", "s3cr3t"}) {
    EXPECT_EQ(capture.text().find(secret), std::string::npos) << capture.text();
  }
  // A job URL that is refused is named without them too.
  fake.on("POST", "/api/ai/generate",
          Reply{.status = 202,
                .body = fmt::format(R"({{"status":"accepted","sessionId":"s",)"
                                    R"("submittedAt":"2025-05-01T09:30:00Z",)"
                                    R"("statusUrl":"{0}/st atus?sig=s3cr3t","resultUrl":"{0}/r"}})",
                                    elsewhere)});
  auto text = chain_text([&] { client(std::nullopt).generate({}); });
  EXPECT_NE(text.find("invalid URL for `statusUrl`: "), std::string::npos) << text;
  for (const char* secret : {"pw@", "s3cr3t"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

TEST_F(ApiClientTest, StatusCodeHeader) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"200", false}, {"abc", true}, {"2000", true},
      {"099", true},  {"", true},    {"40\x01", false},  // not header text: ignored silently
  };
  for (const auto& [value, warning] : cases) {
    logging::Capture capture("corvane_ai::client=warn");
    fake.on("GET", "/api/ai/entitlement",
            Reply{.headers = {{"X-Corvane-Status-Code", value}}, .body = k_entitlements});
    EXPECT_NO_THROW(client().entitlements()) << value;
    EXPECT_EQ(
        capture.text().find("Invalid X-Corvane-Status-Code: " + value + "\n") != std::string::npos,
        warning)
        << value << ": " << capture.text();
  }
}

TEST_F(ApiClientTest, DecodingFailures) {
  fake.on("GET", "/api/ai/entitlement", Reply{.body = "{}"});
  auto text = chain_text([&] { client().entitlements(); });
  EXPECT_TRUE(
      text.starts_with("Unable to parse entitlements from Corvane API\n"
                       "error decoding response body\n"))
      << text;

  fake.on("POST", "/api/ai/generate", Reply{.status = 202, .body = "<html>"});
  text = chain_text([&] { client().generate({}); });
  EXPECT_TRUE(text.starts_with("error decoding response body\n")) << text;

  fake.job("POST", "/api/ai/generate", R"({"language":"java"})");
  text = chain_text([&] { client().generate({}); });
  EXPECT_TRUE(text.starts_with("Unable to parse result from Corvane\n")) << text;
  EXPECT_NE(text.find("missing field `code`"), std::string::npos) << text;
}

TEST_F(ApiClientTest, WholeJobOnOneConnection) {
  auto job = fake.job("POST", "/api/ai/generate", k_generation, 2);
  logging::Capture capture("corvane_ai::client=debug");
  auto api = client();
  models::GenerationInput input{.language = "typescript"};
  EXPECT_EQ(api.generate(input).code, "test code");

  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/api/ai/generate");
  EXPECT_EQ(sent[0].body, models::write_json(input));
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(sent[i].method, "HEAD");
    EXPECT_EQ(sent[i].path, job.status_path);
  }
  EXPECT_EQ(sent[4].method, "GET");
  EXPECT_EQ(sent[4].path, job.result_path);
  for (const auto& request : sent) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(k_token));
  }
  // First poll at once, then one second between polls.
  EXPECT_EQ(sleeps, (std::vector<nanoseconds>{1s, 1s}));
  EXPECT_EQ(fake.connection_count(), 1);
  EXPECT_NE(capture.text().find("DEBUG POST generate\n"), std::string::npos);
  EXPECT_NE(capture.text().find("DEBUG HEAD " + fake.url(job.status_path) + "\n"),
            std::string::npos);
}

TEST_F(ApiClientTest, ReviewAndPatchJobs) {
  fake.job("POST", "/api/ai/review", R"({"recommendations":[{"recommendation":"r","diff":"d"}]})");
  fake.job("POST", "/api/ai/patch", R"({"body":"patched"})");
  auto api = client();
  EXPECT_EQ(api.review({}).recommendations.at(0).diff, "d");
  EXPECT_EQ(api.patch({}).body, "patched");
}

TEST_F(ApiClientTest, PollReplies) {
  auto job = fake.job("POST", "/api/ai/generate", k_generation);
  fake.on("HEAD", job.status_path, Reply{.status = 204});
  EXPECT_EQ(chain_text([&] { client().generate({}); }), "Invalid response status code: 204\n");

  fake.on("HEAD", job.status_path, Reply{.status = 404});
  EXPECT_EQ(chain_text([&] { client().generate({}); }), "Client error: 404 Not Found \n");
}

TEST_F(ApiClientTest, JobTimeLimit) {
  auto job = fake.job("POST", "/api/ai/generate", k_generation);
  fake.on("HEAD", job.status_path, Reply{.status = 202});
  EXPECT_EQ(chain_text([&] { client().generate({}); }),
            "Timed out waiting for job to complete after 2m 01s\n");
  // Polls at 0, 1, ..., 120 seconds: exactly 120 seconds still polls.
  EXPECT_EQ(fake.requests(job.status_path).size(), 121u);
  EXPECT_TRUE(fake.requests(job.result_path).empty());
  EXPECT_EQ(
      error_hints_of([&] { client().generate({}); }),
      std::vector<std::string>{
          "the job may still finish on the service, but this run has stopped waiting for it"});
}

TEST_F(ApiClientTest, ServiceVersionIsCheckedUntilOneReplyAnnouncesIt) {
  fake.on(
      "GET", "/api/ai/entitlement",
      std::vector<Reply>{{.body = k_entitlements},
                         {.headers = {{"X-Corvane-Ai-Version", "1.11.1"}}, .body = k_entitlements},
                         {.headers = {{"X-Corvane-Ai-Version", "9.0.0"}}, .body = k_entitlements}});
  logging::Capture capture("corvane_ai::client=debug");
  auto api = client();
  for (int i = 0; i < 3; ++i) api.entitlements();
  const auto& text = capture.text();
  EXPECT_NE(text.find("No API version returned"), std::string::npos);
  auto first = text.find("API version: 1.11.1");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("DEBUG API version: ", first + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("A newer version"), std::string::npos);

  // A refused reply is not looked at.
  version::VersionCheck fresh;
  auto other = seams();
  other.version_check = &fresh;
  fake.on("GET", "/api/ai/entitlement",
          Reply{.status = 404, .headers = {{"X-Corvane-Ai-Version", "1.11.1"}}});
  EXPECT_ANY_THROW(
      ApiClient(config_for(fake.base_url(), std::nullopt), env(), other).entitlements());
  EXPECT_FALSE(fresh.done());
}

TEST_F(ApiClientTest, StalledBodyEndsWithTheTimeOut) {
  // Once a reply has stalled, every reading of the clock is an hour later.
  std::atomic<int> readings{0};
  auto stalled_seams = seams();
  stalled_seams.now = [&] {
    auto now = steady_clock::now();
    return fake.stall_count() == 0 ? now : now + hours(++readings);
  };
  fake.on("GET", "/api/ai/entitlement",
          Reply{.body = k_entitlements, .fault = Reply::Fault::StallMidBody});
  ApiClient api(config_for(fake.base_url(), std::nullopt), env(), stalled_seams);
  auto text = chain_text([&] { api.entitlements(); });
  EXPECT_EQ(text, "Request failed after 3 retries\n" + fake.url(k_entitlement_path) +
                      ": operation timed out\n");
  EXPECT_GE(fake.stall_count(), 1);
  fake.release();
}

TEST_F(ApiClientTest, NoReplyWithinTheTimeOut) {
  // Once the service has the request, every reading of the clock is an hour
  // later; the reply itself would take a minute.
  std::atomic<int> readings{0};
  auto slow = seams();
  slow.now = [&] {
    auto now = steady_clock::now();
    return fake.requests().empty() ? now : now + hours(++readings);
  };
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements, .delay = 1min});
  ApiClient api(config_for(fake.base_url(), std::nullopt), env(), slow);
  EXPECT_EQ(chain_text([&] { api.entitlements(); }), "Request failed after 3 retries\n" +
                                                         fake.url(k_entitlement_path) +
                                                         ": operation timed out\n");
  fake.release();
}

TEST_F(ApiClientTest, ProxiesFromTheEnvironment) {
  FakeService proxy;
  proxy.on("GET", "http://corvane.test/api/ai/entitlement", Reply{.body = k_entitlements});
  // Upper case too, which libcurl on its own ignores for plain HTTP.
  variables["HTTP_PROXY"] = proxy.base_url();
  EXPECT_EQ(
      client(token(k_token), "http://corvane.test").entitlements().organization_entitlements.name,
      "Org");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("Authorization"), "Bearer " + std::string(k_token));

  // NO_PROXY sends the request straight to the service.
  fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  variables["no_proxy"] = "127.0.0.1";
  client().entitlements();
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(fake.requests().size(), 1u);
}

// A refusal says what the status means for the token sent when the reply
// says nothing, and hints where that token is set.
TEST_F(ApiClientTest, RefusalsNameTheToken) {
  using test::error_hints_of;
  const std::string show_source =
      "`corvane-ai config list --show-source` shows where each setting comes from";
  const std::string answered = "the server at " + fake.url(k_entitlement_path) + " answered ";
  fake.on("GET", "/api/ai/entitlement", Reply{.status = 401, .body = "{}"});
  auto api = client();
  EXPECT_EQ(chain_text([&] { api.entitlements(); }),
            "Client error: 401 Unauthorized the service did not accept the token\n");
  EXPECT_EQ(error_hints_of([&] { api.entitlements(); }),
            (std::vector<std::string>{answered + "401", "check the token in use; " + show_source}));
  api.set_token_source("the PACT_BROKER_TOKEN environment variable");
  EXPECT_EQ(error_hints_of([&] { api.entitlements(); }),
            (std::vector<std::string>{answered + "401",
                                      "the token in use comes from the PACT_BROKER_TOKEN "
                                      "environment variable; check it or replace it there; " +
                                          show_source}));

  auto anonymous = client(std::nullopt);
  EXPECT_EQ(chain_text([&] { anonymous.entitlements(); }),
            "Client error: 401 Unauthorized no token was sent\n");
  EXPECT_EQ(error_hints_of([&] { anonymous.entitlements(); }),
            (std::vector<std::string>{answered + "401",
                                      "set a token with `corvane-ai config set broker.auth.token "
                                      "<token>` or the PACT_BROKER_TOKEN environment variable; " +
                                          show_source}));

  for (const std::string body : {"", " ", "null", "[]", R"({"detail":{}})", R"({"detail":""})"}) {
    fake.on("GET", "/api/ai/entitlement", Reply{.status = 403, .body = body});
    EXPECT_EQ(chain_text([&] { api.entitlements(); }),
              "Client error: 403 Forbidden the token is not allowed to make this request\n")
        << body;
  }
  // What the service says is kept, with the hint.
  fake.on("GET", "/api/ai/entitlement", Reply{.status = 401, .body = R"({"detail":"expired"})"});
  EXPECT_EQ(chain_text([&] { api.entitlements(); }), "Client error: 401 Unauthorized expired\n");
  EXPECT_EQ(error_hints_of([&] { api.entitlements(); }).size(), 2u);
  // Other client errors name only the URL.
  fake.on("GET", "/api/ai/entitlement", Reply{.status = 404, .body = "{}"});
  EXPECT_EQ(chain_text([&] { api.entitlements(); }), "Client error: 404 Not Found {}\n");
  EXPECT_EQ(error_hints_of([&] { api.entitlements(); }),
            std::vector<std::string>{answered + "404"});
}

// The configuration names the broker URL; its hints say how to set it.
TEST_F(ApiClientTest, BrokerUrlHints) {
  using test::error_hints_of;
  EXPECT_EQ(error_hints_of([&] { client(token(k_token), std::string()); }).size(), 1u);
  EXPECT_EQ(
      error_hints_of([&] { ApiClient(config_for(std::nullopt, std::nullopt), env(), seams()); }),
      std::vector<std::string>{"set it with `corvane-ai config set broker.base-url <url>` "
                               "or the PACT_BROKER_BASE_URL environment variable"});
  for (const auto& [url, example] : std::vector<std::pair<std::string, std::string>>{
           {"example.com", "https://example.com"},
           {"example.com:8080/x", "https://example.com:8080/x"},
           {"ftp//x", "https://ftp//x"},
           {"", "https://yourorg.example.com"},
       }) {
    EXPECT_EQ(error_hints_of([&] { client(token(k_token), url); }),
              std::vector<std::string>{"the broker URL must begin with http:// or https://, "
                                       "such as `" +
                                       example + "`"})
        << url;
  }
  EXPECT_TRUE(error_hints_of([&] { client(token(k_token), "https://"); }).empty());
}

// A proxy the request goes through and cannot reach is named by the
// variable that set it, as the environment spells it; a host NO_PROXY names
// goes around it, and its failure says nothing of the proxy.
TEST_F(ApiClientTest, UnreachableProxyIsNamed) {
  std::string closed;
  {
    test::RawServer server([](test::RawServer&, test::Socket) {});
    closed = server.base_url();
  }
  const std::string hint = "the request went through the proxy {} sets (" + closed +
                           "): check that the proxy runs, or unset {} (hosts listed in NO_PROXY "
                           "bypass it)";
  auto named = [&](const std::string& variable) {
    auto text = hint;
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}"))
      text.replace(at, 2, variable);
    return std::vector<std::string>{text};
  };
  variables["HTTP_PROXY"] = closed;
  EXPECT_EQ(error_hints_of([&] { client(token(k_token), "http://corvane.test").entitlements(); }),
            named("HTTP_PROXY"));
  variables.erase("HTTP_PROXY");
  // Windows has one variable of either spelling, read by its upper-case name.
  variables["all_proxy"] = closed;
  EXPECT_EQ(error_hints_of([&] { client(token(k_token), "https://corvane.test").entitlements(); }),
            named(test::k_windows ? "ALL_PROXY" : "all_proxy"));
  // Straight to a closed service: no word of the proxy, only of the refused
  // connection. An address is matched whole or by its range, never as a
  // domain.
  for (const auto& [no_proxy, bypassed] :
       std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true},
                                                 {"*", true},
                                                 {"localhost, 127.0.0.0/8", true},
                                                 {"127.0.0.2", false},
                                                 {"0.0.1", false},
                                                 {".0.0.1", false},
                                                 {"10.0.0.0/8", false}}) {
    variables["NO_PROXY"] = no_proxy;
    auto hints = error_hints_of([&] { client(token(k_token), closed).entitlements(); });
    ASSERT_EQ(hints.size(), 1u) << no_proxy;
    EXPECT_EQ(hints[0].find("proxy") == std::string::npos, bypassed) << hints[0];
  }
}

TEST(NoProxy, EntriesMatchAsLibcurlMatchesThem) {
  struct Case {
    std::string host;
    std::string entry;
    bool match;
  };
  const std::vector<Case> cases = {
      {"example.com", "example.com", true},
      {"api.example.com", "example.com", true},
      {"api.example.com", ".example.com", true},
      {"example.com", ".example.com", true},
      {"example.com.", "example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "api.example.com", false},
      {"example.com", "", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.0.0.0/8", true},
      {"10.1.2.3", "10.0.0.0/16", false},
      {"10.1.2.3", "0.0.0.0/0", true},
      {"10.1.2.3", "2.3", false},
      {"10.1.2.3", ".1.2.3", false},
      {"10.1.2.3", "10.1.2.3/33", false},
      {"::1", "::1", true},
      {"::1", "[::1]", true},
      {"::1", "::2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.host, c.entry), c.match) << c.host << " " << c.entry;
  }
}

}  // namespace
}  // namespace corvane_ai::service
