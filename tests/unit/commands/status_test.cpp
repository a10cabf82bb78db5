#include "commands/status.hpp"

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "util/paths.hpp"

namespace corvane_ai::commands::status {
namespace {

using test::CommandContext;

constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Org","planAiEnabled":true,)"
    R"("preferencesAiEnabled":false,"aiCredits":{"total":10,"used":3,"remaining":7}},)"
    R"("userEntitlements":{"aiPermissions":["ai:use"]}})";

class StatusCommand : public ::testing::Test {
 protected:
  StatusCommand() { fake.on("GET", "/api/ai/entitlement", test::Reply{.body = k_entitlements}); }

  // A run whose only configuration is `env` and the user file in its home.
  CommandContext context(util::Environment::Values env, bool quiet = false) {
    // The user folder is .config on every system.
    env["HOME"] = dir.path().string();
    env["APPDATA"] = (dir / ".config").string();
    return CommandContext({.env = std::move(env), .cwd = dir.path(), .quiet = quiet});
  }

  test::TempDir dir;
  test::FakeService fake;
};

TEST_F(StatusCommand, PrintsTheEntitlementsWithTheRunsToken) {
  auto run = context({{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t0ken"}});
  status::run({}, run.ctx);
  EXPECT_EQ(run.out.text(),
            "Organization: Org\n"
            "AI enabled (plan): true\n"
            "AI enabled (system preferences): false\n"
            "AI credits: 3 / 10 (7 remaining)\n"
            "User AI permissions:\n"
            "  - ai:use\n");
  EXPECT_EQ(run.err.text(), "");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer t0ken");
}

// The context's own home holds the user file: the machine's never counts.
TEST_F(StatusCommand, TakesTheServiceFromTheUserFileOfTheContextsHome) {
  dir.write(".config/pact/config.toml", "[broker]\nbase-url = \"" + fake.base_url() +
                                            "\"\n[broker.auth]\ntoken = \"from-file\"\n");
  auto run = context({}, true);
  status::run({.format = OutputFormat::Json}, run.ctx);
  EXPECT_EQ(run.out.text(), "");  // quiet: asked, but nothing printed
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer from-file");
}

TEST_F(StatusCommand, NothingIsSentWithoutATenant) {
  auto run = context({{"PACT_BROKER_TOKEN", "t0ken"}});
  EXPECT_EQ(test::error_of([&] { status::run({}, run.ctx); }), "Tenant URL not configured");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(run.out.text(), "");
}

// A line break in a credential would split or extend the request: it is
// refused with where it came from, never its value, and nothing is sent.
TEST_F(StatusCommand, CredentialsWithControlCharactersAreRefused) {
  auto from_variable = context(
      {{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t0ken\r\nX-Evil: 1"}});
  auto error = test::error_of([&] { status::run({}, from_variable.ctx); });
  EXPECT_EQ(error, "The token from PACT_BROKER_TOKEN holds a control character; nothing was sent");

  auto user_file = dir.write(".config/pact/config.toml",
                             "[broker]\nbase-url = \"" + fake.base_url() +
                                 "\"\n[broker.auth]\nusername = \"u\"\npassword = \"p\\u0085w\"\n");
  auto from_file = context({});
  error = test::error_of([&] { status::run({}, from_file.ctx); });
  EXPECT_EQ(error, "The password from broker.auth.password in user configuration at " +
                       util::utf8_path(user_file) + " holds a control character; nothing was sent");
  EXPECT_EQ(error.find("p\u0085w"), std::string::npos);

  // A clean token from the environment is the one in force: the file's
  // password is not.
  auto overridden = context({{"PACT_BROKER_TOKEN", "t0ken"}});
  status::run({}, overridden.ctx);
  EXPECT_EQ(fake.requests().size(), 1u);
}

// The token may be read on the way to a plain-HTTP service elsewhere: one
// warning a run, none for this machine.
TEST_F(StatusCommand, ATokenOverPlainHttpBeyondThisMachineIsWarnedAbout) {
  // Warnings reach the run's standard error directly while no log filter
  // lets them through, whichever test installed the process's logging.
  logging::Capture no_log("");
  auto quiet_here =
      context({{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t"}});
  status::run({}, quiet_here.ctx);
  EXPECT_EQ(quiet_here.err.text(), "");

  test::FakeService proxy;
  proxy.on("GET", "http://corvane.test/api/ai/entitlement", test::Reply{.body = k_entitlements});
  auto elsewhere = context({{"PACT_BROKER_BASE_URL", "http://corvane.test"},
                            {"PACT_BROKER_TOKEN", "t"},
                            {"HTTP_PROXY", proxy.base_url()}});
  status::run({}, elsewhere.ctx);
  status::run({}, elsewhere.ctx);
  EXPECT_EQ(elsewhere.err.text(),
            "WARN The token goes to http://corvane.test over plain HTTP: anyone on the way can "
            "read it. Use https://.\n");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

}  // namespace
}  // namespace corvane_ai::commands::status
