/*
 * Runs the generate command in a sandbox against a scripted service that breaks at one step of a
 * job: the submission, the status poll or the fetch of the result. One shared check then compares
 * the exit status, both output streams, the old output file and the folder's names. Scripted
 * replies stay in force from one check to the next, so the order of the faults matters.
 */
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_generate = "/api/ai/generate";
constexpr const char* k_result = R"({"code":"new code","language":"typescript"})";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// A generation whose service misbehaves at one step ends with an error and
// status 1, and leaves the output file and its folder as they were. Faults
// that are retried (resets, silence) are covered against the client, where
// the retry waits cost nothing.
class Faults : public testing::Test {
 protected:
  Faults() {
    m_cli.write("a.ts", "export const a = 1;");
    m_cli.write("out.ts", "old code");
  }

  void expect_failure(const std::string& message) {
    // Taken before the run, so that a temporary file left beside out.ts shows up afterwards as an
    // extra name.
    auto before = names_in(m_cli.work());
    auto result =
        m_cli.run({"generate", "-c", "a.ts", "-o", "out.ts"}, m_fake.cli_env(std::nullopt));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("ERROR: " + message + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(m_cli.work() / "out.ts"), "old code");
    EXPECT_EQ(names_in(m_cli.work()), before);
  }

  FakeService m_fake;
  CliSandbox m_cli;
};

TEST_F(Faults, BrokenRepliesAtEachStep) {
  // The faults go backwards through the job, from result to status to submission: a fault left in
  // place is no longer reached once an earlier step fails.
  auto job = m_fake.job("POST", k_generate, k_result);
  auto packed = gzip(k_result);
  m_fake.on("GET", job.result_path,
            Reply{.headers = {{"Content-Encoding", "gzip"}},
                  .body = packed.substr(0, packed.size() / 2),
                  .content_type = "application/x-precompressed"});
  expect_failure("Unable to parse result from Corvane");

  // The raw string keeps the backslashes, so the reply holds the characters \xff, an escape that
  // JSON does not have.
  m_fake.on("GET", job.result_path, Reply{.body = R"({"code":"\xff\xfe","language":"go"})"});
  expect_failure("Unable to parse result from Corvane");

  // Answered 503 with no wait asked: four attempts, then the error.
  auto polls = m_fake.requests(job.status_path).size();
  m_fake.on("HEAD", job.status_path, Reply{.status = 503, .headers = {{"Retry-After", "0"}}});
  expect_failure("Server error: 503 Service Unavailable");
  EXPECT_EQ(m_fake.requests(job.status_path).size() - polls, 4u);

  // A failure of the transport names the URL it was for.
  m_fake.on("HEAD", job.status_path,
            Reply{.status = 302, .headers = {{"Location", job.status_path}}});
  expect_failure(m_fake.url(job.status_path) + ": Maximum (10) redirects followed");

  // At up to 18 bytes a field, 5000 fields come to about 90 KB, so the limit of 1000 fields is
  // passed while that of 256 KiB is not.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 5000; ++i) many.emplace_back(fmt::format("X-Filler-{}", i), "x");
  m_fake.on("POST", k_generate, Reply{.status = 202, .headers = many});
  expect_failure(m_fake.url(k_generate) + ": reply headers exceed 1000 fields or 256 KiB");
}

TEST_F(Faults, EndlessResultBodyStopsAtTheCap) {
  RawServer endless([](RawServer& self, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    // Without a Content-Length only the end of the connection would end the body. Blanks after the
    // bracket are still valid JSON, and 1024 chunks of 64 KiB reach the cap.
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[");
    const std::string chunk(64 * 1024, ' ');
    while (!self.stopping() && RawServer::send_all(fd, chunk)) {
    }
  });
  // The acceptance is written by hand because its resultUrl must point to the other server, while
  // the status is polled on the fake.
  m_fake.on("POST", k_generate,
            Reply{.status = 202,
                  .body = fmt::format(R"({{"status":"accepted","sessionId":"s",)"
                                      R"("submittedAt":"2025-05-01T09:30:00Z",)"
                                      R"("statusUrl":"{}","resultUrl":"{}/result"}})",
                                      m_fake.url("/status"), endless.base_url())});
  m_fake.on("HEAD", "/status", Reply{.status = 200});
  expect_failure(endless.base_url() + "/result: reply body larger than 64 MiB");
}

}  // namespace
}  // namespace corvane_ai::test
