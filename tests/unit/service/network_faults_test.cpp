// How the client meets a faulty network and a hostile service: resets,
// silence, trickles, broken and endless replies, bodies over the limit.
#include <atomic>

#include <gtest/gtest.h>

#include "service/api_client.hpp"
#include "service/transport.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"
#include "unit/service/api_client_fixture.hpp"

namespace corvane_ai::service {
namespace {

using namespace std::chrono;
using test::chain_text;
using test::Reply;

// The refusal is provoked at a limit of 1 MiB, so that no body of 64 MiB has to be built. The body
// has 1,048,576 + 1 bytes: one byte past the limit is enough.
TEST_F(ApiClientTest, OversizedBodyIsRefused) {
  EXPECT_EQ(TransportSettings{}.max_body_size, 64u << 20);
  auto small = seams();
  small.transport = [](TransportSettings settings) {
    settings.max_body_size = 1 << 20;
    return make_curl_transport(std::move(settings));
  };
  fake.on(
      "GET", "/api/ai/entitlement",
      Reply{.body = std::string((1 << 20) + 1, ' '), .content_type = "application/octet-stream"});
  EXPECT_EQ(chain_text([&] {
              ApiClient(config_for(fake.base_url(), std::nullopt), env(), small).entitlements();
            }),
            fake.url(k_entitlement_path) + ": reply body larger than 1 MiB\n");
  EXPECT_EQ(fake.requests().size(), 1u);
}

// ---- faults of the network and of the service ----

using test::RawServer;

// A server that reads each request and answers with `reply` on the raw socket.
RawServer::Handler answer(std::string reply, bool reset = false) {
  // The handler owns its copy of the reply, as it runs after answer() has returned. The reset is
  // asked for once the bytes are sent, so the client meets a reply that has already begun.
  return [reply = std::move(reply), reset](RawServer&, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    RawServer::send_all(fd, reply);
    if (reset) RawServer::reset_on_close(fd);
  };
}

// The head promises 400 bytes and 28 arrive before the reset. The good status line does not save
// such a reply: it counts as a transport failure and is retried, not as a 200 with broken JSON.
TEST_F(ApiClientTest, ConnectionResetMidBodyIsRetriedThenReported) {
  RawServer server(
      answer("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"organizationEntitlements\":", true));
  auto text = chain_text([&] { client(std::nullopt, server.base_url()).entitlements(); });
  EXPECT_TRUE(text.starts_with("Request failed after 3 retries\n")) << text;
  EXPECT_EQ(server.connection_count(), 4);
  EXPECT_EQ(sleeps.size(), 3u);
}

TEST_F(ApiClientTest, ServerThatNeverAnswersEndsWithTheTimeOut) {
  RawServer server([](RawServer& self, test::Socket) { self.wait_stopped(); });
  // Once a connection is open, every reading of the clock is an hour later.
  std::atomic<int> readings{0};
  auto silent = seams();
  // Real time is passed on until the server has seen a connection. After that the readings run one
  // hour ahead, then two, then three, so a time limit passes without real waiting. The counter is
  // not reset between attempts, so the clock does not jump back.
  silent.now = [&] {
    auto now = steady_clock::now();
    return server.connection_count() == 0 ? now : now + hours(++readings);
  };
  ApiClient api(config_for(server.base_url(), std::nullopt), env(), silent);
  EXPECT_EQ(chain_text([&] { api.entitlements(); }), "Request failed after 3 retries\n" +
                                                         server.base_url() + k_entitlement_path +
                                                         ": operation timed out\n");
  EXPECT_EQ(sleeps.size(), 3u);
}

TEST_F(ApiClientTest, TrickledReplyEndsAtTheAttemptsTimeLimit) {
  // A byte every few milliseconds keeps a connection busy for ever; each
  // reading of the clock is a second later, so data never stops arriving
  // in the clock's eyes and only the whole attempt's limit can end it.
  RawServer server([](RawServer& self, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    if (!RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
    // The loop ends when sending fails, as it does once the client has hung up, or when the server
    // stops. At 5 ms a byte the promised 1,000,000 bytes would take over 80 minutes.
    while (!self.stopping() && RawServer::send_all(fd, " ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<int> readings{0};
  auto trickle = seams();
  auto start = steady_clock::now();
  trickle.now = [&] { return start + std::chrono::seconds(++readings); };
  ApiClient api(config_for(server.base_url(), std::nullopt), env(), trickle);
  EXPECT_EQ(chain_text([&] { api.entitlements(); }), "Request failed after 3 retries\n" +
                                                         server.base_url() + k_entitlement_path +
                                                         ": operation timed out\n");
  EXPECT_EQ(server.connection_count(), 4);
}

TEST_F(ApiClientTest, BrokenRepliesEndWithAClearError) {
  auto packed = test::gzip(k_entitlements);
  auto truncated = packed.substr(0, packed.size() / 2);
  std::vector<std::pair<std::string, std::string>> many;
  // A field such as "X-Filler-4999: x" takes 18 bytes with its line end, so 5000 of them stay
  // under 90,001 bytes, well below 256 KiB. It is the limit of 1000 fields that stops this reply.
  for (int i = 0; i < 5000; ++i) many.emplace_back("X-Filler-" + std::to_string(i), "x");
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // In the 400 case the byte \xff comes back as the replacement character EF BF BD, while the
  // escape byte \x1b stays in the error's text. The redirect points to its own path, so following
  // it brings the same 302 until the limit of ten is reached.
  const Case cases[] = {
      {"truncated gzip",
       {.headers = {{"Content-Encoding", "gzip"}},
        .body = truncated,
        .content_type = "application/x-precompressed"},
       "Unable to parse entitlements from Corvane API\nerror decoding response body\n"},
      {"not UTF-8",
       {.body = std::string(k_entitlements)
                    .replace(std::string(k_entitlements).find("Org"), 3, "\xff\xfe")},
       "Unable to parse entitlements from Corvane API\nerror decoding response body\n"},
      {"error body not UTF-8",
       {.status = 400, .body = "bad \xff\x1b[2J", .content_type = "text/plain"},
       "Client error: 400 Bad Request bad \xEF\xBF\xBD\x1b[2J\n"},
      {"thousands of headers",
       {.headers = many, .body = k_entitlements},
       fake.url(k_entitlement_path) + ": reply headers exceed 1000 fields or 256 KiB\n"},
      {"redirect loop",
       {.status = 302, .headers = {{"Location", "/api/ai/entitlement"}}},
       fake.url(k_entitlement_path) + ": Maximum (10) redirects followed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", "/api/ai/entitlement", c.reply);
    auto text = chain_text([&] { client().entitlements(); });
    // Decoding errors carry the JSON reader's words below the program's own.
    EXPECT_TRUE(text.starts_with(c.error)) << text;
  }
  // Checked after the loop, so it covers all five cases: none of these faults is retried.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(ApiClientTest, EndlessRepliesStopAtTheirLimits) {
  // Without a Content-Length the client cannot refuse by the announced size and has to count what
  // arrives. The opening bracket and 1024 chunks of 64 KiB make 64 MiB and one byte, which is past
  // the limit.
  RawServer endless_body([](RawServer& self, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[");
    const std::string chunk(64 * 1024, ' ');
    while (!self.stopping() && RawServer::send_all(fd, chunk)) {
    }
  });
  EXPECT_EQ(chain_text([&] { client(std::nullopt, endless_body.base_url()).entitlements(); }),
            endless_body.base_url() + k_entitlement_path + ": reply body larger than 64 MiB\n");

  RawServer endless_headers([](RawServer& self, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\n");
    // The blank line that ends the headers is not sent. A field line has 13 bytes, so 1000 of them
    // are 13,000 bytes and the field count is reached long before 256 KiB.
    while (!self.stopping() && RawServer::send_all(fd, "X-Filler: x\r\n")) {
    }
  });
  EXPECT_EQ(chain_text([&] { client(std::nullopt, endless_headers.base_url()).entitlements(); }),
            endless_headers.base_url() + k_entitlement_path +
                ": reply headers exceed 1000 fields or 256 KiB\n");
  // One connection for each server: a reply over a limit is not asked for again.
  EXPECT_EQ(endless_body.connection_count() + endless_headers.connection_count(), 2);
}

// The status URL answers 500 to the first HEAD and to three retries. The client then reports the
// last status itself, without the "Request failed after 3 retries" line that transport failures
// get, and does not ask for the result.
TEST_F(ApiClientTest, StatusUrlFailingForeverEndsAfterTheRetries) {
  auto job = fake.job("POST", "/api/ai/generate", k_generation);
  fake.on("HEAD", job.status_path, Reply{.status = 500});
  EXPECT_EQ(chain_text([&] { client().generate({}); }),
            "Server error: 500 Internal Server Error\n");
  EXPECT_EQ(fake.requests(job.status_path).size(), 4u);
  EXPECT_EQ(sleeps.size(), 3u);
  EXPECT_TRUE(fake.requests(job.result_path).empty());
}

}  // namespace
}  // namespace corvane_ai::service
