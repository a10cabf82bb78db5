#include "commands/status.hpp"

#include <gtest/gtest.h>

#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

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

}  // namespace
}  // namespace corvane_ai::commands::status
