/*
 * Runs the built program's `status` command against a fake service and compares its exit status,
 * standard output and standard error with exact expectations. A test registers the service's
 * answer with `reply`, starts the program through `status`, and can then read the recorded
 * requests from `m_fake`. Answers therefore have to be registered before the run that needs them.
 * Bodies come from `entitlements_body`, so a case varies just the credit figures and permissions.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"

namespace corvane_ai::test {
namespace {

// The arguments are pasted in as raw JSON, not quoted: numbers are passed as text so that
// 18446744073709551615 or -3 reach the program digit for digit, and `permissions` has to be a
// whole array such as `[]`. The plan flag is fixed to true and the preferences flag to false,
// which gives the colour test one of each.
std::string entitlements_body(const std::string& total, const std::string& used,
                              const std::string& remaining, const std::string& permissions) {
  return R"({"organizationEntitlements":{"name":"Acme","planAiEnabled":true,)"
         R"("preferencesAiEnabled":false,"aiCredits":{"total":)" +
         total + R"(,"used":)" + used + R"(,"remaining":)" + remaining +
         R"(}},"userEntitlements":{"aiPermissions":)" + permissions + "}}";
}

class StatusCli : public testing::Test {
 protected:
  // Tests that loop call this again before each run and rely on the latest body being the one
  // served.
  void reply(const std::string& body, const std::string& content_type = "application/json") {
    m_fake.on("GET", "/api/ai/entitlement", Reply{.body = body, .content_type = content_type});
  }

  // `args` is a copy, so putting the subcommand in front leaves the caller's list alone. `extra`
  // is applied after the service's variables and wins where both set a name.
  RunResult status(std::vector<std::string> args, const EnvChanges& extra = {}) {
    args.insert(args.begin(), "status");
    auto env = m_fake.cli_env();
    for (const auto& [name, value] : extra) env[name] = value;
    return m_cli.run(args, env);
  }

  FakeService m_fake;
  CliSandbox m_cli;
};

TEST_F(StatusCli, PrintsEachFormatByteForByte) {
  reply(entitlements_body("100", "70", "30", R"(["ai:use","ai:admin"])"));
  // The output is captured, not shown on a terminal, so colour has to be forced. The json and toml
  // cases force it too, to prove that those formats stay plain regardless.
  const EnvChanges force = {{"CLICOLOR_FORCE", "1"}};
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{},
       force,
       "Organization: Acme\n"
       "AI enabled (plan): \x1b[32mtrue\x1b[39m\n"
       "AI enabled (system preferences): \x1b[31mfalse\x1b[39m\n"
       "AI credits: \x1b[33m70\x1b[39m / 100 (\x1b[33m30\x1b[39m remaining)\n"
       "User AI permissions:\n"
       "  - ai:use\n"
       "  - ai:admin\n"},
      {{"--format", "human"},
       {},
       "Organization: Acme\n"
       "AI enabled (plan): true\n"
       "AI enabled (system preferences): false\n"
       "AI credits: 70 / 100 (30 remaining)\n"
       "User AI permissions:\n"
       "  - ai:use\n"
       "  - ai:admin\n"},
      {{"--format", "json"},
       force,
       "{\n"
       "  \"organization-entitlements\": {\n"
       "    \"name\": \"Acme\",\n"
       "    \"plan-ai-enabled\": true,\n"
       "    \"preferences-ai-enabled\": false,\n"
       "    \"ai-credits\": {\n"
       "      \"total\": 100,\n"
       "      \"used\": 70,\n"
       "      \"remaining\": 30\n"
       "    }\n"
       "  },\n"
       "  \"user-entitlements\": {\n"
       "    \"ai-permissions\": [\n"
       "      \"ai:use\",\n"
       "      \"ai:admin\"\n"
       "    ]\n"
       "  }\n"
       "}\n"},
      {{"--format=toml"},
       force,
       "[organization-entitlements]\n"
       "name = \"Acme\"\n"
       "plan-ai-enabled = true\n"
       "preferences-ai-enabled = false\n"
       "\n"
       "[organization-entitlements.ai-credits]\n"
       "total = 100\n"
       "used = 70\n"
       "remaining = 30\n"
       "\n"
       "[user-entitlements]\n"
       "ai-permissions = [\"ai:use\", \"ai:admin\"]\n"
       "\n"},
  };
  for (const auto& c : cases) {
    auto result = status(c.args, c.env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.args);
  }
  for (const auto& request : m_fake.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/ai/entitlement");
    EXPECT_EQ(request.header("Authorization"), "Bearer test-token");
  }
  // The loop above would also pass with no requests recorded; this count requires exactly one
  // request per run.
  EXPECT_EQ(m_fake.requests().size(), cases.size());
}

// The credit colour compares a signed remaining count with unsigned totals,
// also beyond the signed range.
TEST_F(StatusCli, CreditColoursAtTheirBoundaries) {
  struct Case {
    std::string total;
    std::string remaining;
    std::string color;
  };
  // With a total of 100, red ends at 19, yellow covers 20 to 49 and green starts at 50. A total of
  // 0 and a negative remainder are both red. For the largest unsigned total, half rounds down to
  // 9223372036854775807, so that value is green and one less is yellow. Both round to the same
  // double, so a floating-point comparison could not tell them apart.
  const std::vector<Case> cases = {
      {"100", "19", "\x1b[31m"},
      {"100", "20", "\x1b[33m"},
      {"100", "50", "\x1b[32m"},
      {"0", "0", "\x1b[31m"},
      {"100", "-3", "\x1b[31m"},
      {"18446744073709551615", "9223372036854775806", "\x1b[33m"},
      {"18446744073709551615", "9223372036854775807", "\x1b[32m"},
  };
  for (const auto& c : cases) {
    reply(entitlements_body(c.total, "1", c.remaining, "[]"));
    auto result = status({}, {{"CLICOLOR_FORCE", "1"}});
    EXPECT_EQ(result.status, 0) << result.err;
    // The used count, here 1, takes the colour chosen for the remaining count. An empty permission
    // list prints a red `None` on the heading's own line.
    auto line = "AI credits: " + c.color + "1\x1b[39m / " + c.total + " (" + c.color + c.remaining +
                "\x1b[39m remaining)\nUser AI permissions: \x1b[31mNone\x1b[39m\n";
    EXPECT_TRUE(result.out.ends_with(line)) << c.total << " " << c.remaining << "\n" << result.out;
  }
}

// TOML integers are signed 64-bit here, so this total cannot be written. The run has to fail
// before printing a partial document, while JSON prints the same reply in full.
TEST_F(StatusCli, TomlCannotHoldTotalsAboveTheSignedRange) {
  reply(entitlements_body("18446744073709551615", "1", "5", "[]"));
  auto result = status({"--format", "toml"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            error_lines({"`total` is out of range for a TOML integer: 18446744073709551615"}));
  EXPECT_NE(status({"--format", "json"}).out.find("\"total\": 18446744073709551615,"),
            std::string::npos);
}

TEST_F(StatusCli, QuietStillAsksButPrintsNothing) {
  reply(entitlements_body("100", "70", "30", "[]"));
  auto result = status({"-q"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // Empty output alone could mean that nothing was done; the recorded request shows that the
  // service was asked.
  EXPECT_EQ(m_fake.requests("/api/ai/entitlement").size(), 1u);
}

// The first body is not JSON at all, the second is valid JSON without the required fields. Both
// have to end in the same leading message.
TEST_F(StatusCli, AReplyThatIsNotTheRecordFailsWithItsCause) {
  for (const auto& [body, type] :
       {std::pair{"<html>Welcome</html>", "text/html"},
        std::pair{R"({"organizationEntitlements":{}})", "application/json"}}) {
    reply(body, type);
    auto result = status({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    auto first = error_lines({"Unable to parse entitlements from Corvane API"});
    EXPECT_TRUE(result.err.starts_with(first)) << result.err;
    // Only the presence of further text is checked, so the wording of the cause can change without
    // breaking the test.
    EXPECT_GT(result.err.size(), first.size()) << "the cause is missing";
  }
}

TEST_F(StatusCli, RejectsAnUnknownFormat) {
  auto result = status({"--format", "yaml"});
  // A bad argument exits with 2, unlike the 1 of a failed run, and is rejected before any request
  // is sent.
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("[possible values: human, json, toml]"), std::string::npos)
      << result.err;
  EXPECT_TRUE(m_fake.requests().empty());
}

}  // namespace
}  // namespace corvane_ai::test
