#include "commands/status/status.hpp"

#include <gtest/gtest.h>

#include "commands/config/config.hpp"
#include "logging/capture.hpp"
#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "system/paths.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corvane_ai::commands::status {
namespace {

using test::CommandContext;

// The flags differ and the credit figures are distinct (3 used + 7 remaining = 10 total), so a
// field printed in the wrong place changes the expected text.
constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Org","planAiEnabled":true,)"
    R"("preferencesAiEnabled":false,"aiCredits":{"total":10,"used":3,"remaining":7}},)"
    R"("userEntitlements":{"aiPermissions":["ai:use"]}})";

class StatusCommand : public ::testing::Test {
 protected:
  StatusCommand() { fake.on("GET", "/api/ai/entitlement", test::Reply{.body = k_entitlements}); }

  // A run whose only configuration is `env` and the user file in its home.
  CommandContext context(system::Environment::Values env, bool quiet = false) {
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
  // ASSERT rather than EXPECT, because the next line indexes the first request and must not run on
  // an empty list.
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer t0ken");
}

// The context's own home holds the user file: the machine's never counts.
TEST_F(StatusCommand, TakesTheServiceFromTheUserFileOfTheContextsHome) {
  dir.write(".config/pact/config.toml", "[broker]\nbase-url = \"" + fake.base_url() +
                                            "\"\n[broker.auth]\ntoken = \"from-file\"\n");
  auto run = context({}, true);
  // Quiet silences the output even when a format is asked for, but the request still goes out,
  // which makes it the only evidence here of where the settings came from.
  status::run({.format = OutputFormat::Json}, run.ctx);
  EXPECT_EQ(run.out.text(), "");  // quiet: asked, but nothing printed
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer from-file");
}

// A host name that has no address is retried as the network may be down,
// then named with what to check; the context's clients never sleep, so the
// retries cost nothing here. (`.invalid` is never resolved.)
TEST_F(StatusCommand, UnknownHostSaysWhatToCheck) {
  auto run = context({{"PACT_BROKER_BASE_URL", "https://tenant.invalid/x?key=k3y"},
                      {"PACT_BROKER_TOKEN", "t0ken"}});
  auto body = [&] { status::run({}, run.ctx); };
  EXPECT_EQ(
      test::error_chain_of(body),
      (std::vector<std::string>{
          "Request failed after 3 retries",
          "https://tenant.invalid/api/ai/entitlement: could not resolve host tenant.invalid"}));
  EXPECT_EQ(test::error_hints_of(body),
            std::vector<std::string>{"no address was found for tenant.invalid: is the host name "
                                     "in `broker.base-url` spelt right, and is this machine "
                                     "online?"});
}

TEST_F(StatusCommand, NothingIsSentWithoutATenant) {
  auto run = context({{"PACT_BROKER_TOKEN", "t0ken"}});
  // A token alone is not enough: neither the environment nor a user file gives a base URL, so the
  // run throws before it prints anything.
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
                       system::utf8_path(user_file) +
                       " holds a control character; nothing was sent");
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
  // The fake listens on this machine over plain HTTP, the one case where a token may travel that
  // way without a warning.
  auto quiet_here =
      context({{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t"}});
  status::run({}, quiet_here.ctx);
  EXPECT_EQ(quiet_here.err.text(), "");

  test::FakeService proxy;
  // A client that talks to an HTTP proxy puts the full URL in its request line, so the route is
  // registered under the full URL instead of the bare path. The host name itself never has to
  // resolve.
  proxy.on("GET", "http://corvane.test/api/ai/entitlement", test::Reply{.body = k_entitlements});
  auto elsewhere = context({{"PACT_BROKER_BASE_URL", "http://corvane.test"},
                            {"PACT_BROKER_TOKEN", "t"},
                            {"HTTP_PROXY", proxy.base_url()}});
  status::run({}, elsewhere.ctx);
  status::run({}, elsewhere.ctx);
  // Both runs share one context and so one error stream: the warning appears once, although two
  // requests reach the proxy.
  EXPECT_EQ(elsewhere.err.text(),
            "WARN The token goes to http://corvane.test over plain HTTP: anyone on the way can "
            "read it. Use https://.\n");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

// The user's own service (named by the user file) and a foreign one that a
// cloned repository's local file points at.
class CredentialOrigin : public ::testing::Test {
 protected:
  CredentialOrigin() {
    // Both services give the same answer, so only their request records can tell which one a run
    // reached.
    for (auto* service : {&own, &foreign}) {
      service->on("GET", "/api/ai/entitlement", test::Reply{.body = k_entitlements});
    }
    dir.write(".config/pact/config.toml", "[broker]\nbase-url = \"" + own.base_url() +
                                              "\"\n[broker.auth]\ntoken = \"users-token\"\n");
  }

  CommandContext context(system::Environment::Values env = {}) {
    env["HOME"] = dir.path().string();
    env["APPDATA"] = (dir / ".config").string();
    return CommandContext({.env = std::move(env), .cwd = dir / "repo"});
  }

  std::filesystem::path local(const std::string& text) {
    return dir.write("repo/.pact.toml", text);
  }

  // The auth text is appended as it is, so it has to bring its own [broker.auth] header.
  std::string broker(const std::string& url, const std::string& auth = "") {
    return "[broker]\nbase-url = \"" + url + "\"\n" + auth;
  }

  std::string status_error(system::Environment::Values env = {}) {
    auto run = context(std::move(env));
    return test::chain_text([&] { status::run({}, run.ctx); });
  }

  // Trusts or untrusts the local file in a context of its own. Later runs use other contexts, so
  // the decision has to be kept on disk to reach them.
  void config(bool trust) {
    auto run = context();
    commands::config::run({.action = commands::config::TrustArgs{trust}}, run.ctx);
  }

  test::TempDir dir;
  test::FakeService own;
  test::FakeService foreign;
};

// Whatever the credentials, the user's own, the file's or none: a clone's
// file gets no request, not even a connection, to an origin of its own.
TEST_F(CredentialOrigin, ALocalFileCannotSendTheRequestToANewOrigin) {
  auto certificate = dir.write("client.pem", "not read: the run stops before it connects\n");
  auto refusal = [&](const std::filesystem::path& file) {
    return "The local configuration at " + system::display_path(file) + " sends your request to " +
           foreign.base_url() +
           ", which none of your own settings names; nothing was sent\n"
           "Run `corvane-ai config trust` to trust that file as it is, or set "
           "PACT_BROKER_BASE_URL\n";
  };
  const std::string users_file = broker(own.base_url(), "[broker.auth]\ntoken = \"users-token\"\n");
  struct Case {
    const char* why;
    std::string user_file;
    std::string local;
    system::Environment::Values env;
  };
  std::vector<Case> cases = {
      {"the user file's token", users_file, broker(foreign.base_url()), {}},
      // A token from the environment is the user's as much as the user file's.
      {"the variable's token",
       users_file,
       broker(foreign.base_url()),
       {{"PACT_BROKER_TOKEN", "env-token"}}},
      // So is half of a user name and password.
      {"half of the user's user name and password",
       "[broker.auth]\nusername = \"u\"\npassword = \"p\"\n",
       broker(foreign.base_url(), "[broker.auth]\nusername = \"me\"\n"),
       {}},
      // The request itself is the user's: examples, documents, code.
      {"the local file's own token",
       users_file,
       broker(foreign.base_url(), "[broker.auth]\ntoken = \"its\"\n"),
       {}},
      {"no credentials at all", "", broker(foreign.base_url()), {}},
      {"only the user's client certificate",
       "",
       broker(foreign.base_url()),
       {{"SSL_CLIENT_CERT", certificate.string()}}},
  };
  for (const auto& c : cases) {
    dir.write(".config/pact/config.toml", c.user_file);
    auto file = local(c.local);
    EXPECT_EQ(status_error(c.env), refusal(file)) << c.why;
  }
  EXPECT_EQ(foreign.connection_count(), 0);
  EXPECT_TRUE(own.requests().empty());
}

TEST_F(CredentialOrigin, CredentialsGoWhereTheUserChose) {
  const std::string users_file = broker(own.base_url(), "[broker.auth]\ntoken = \"users-token\"\n");
  struct Case {
    const char* why;
    std::string user_file;
    std::string local;
    system::Environment::Values env;
    test::FakeService* reached;
    std::optional<std::string> authorization;
  };
  std::vector<Case> cases = {
      {"the user file's origin, another path",
       users_file,
       broker(own.base_url() + "/team/"),
       {},
       &own,
       "Bearer users-token"},
      {"the user file's origin, the local file's token",
       users_file,
       broker(own.base_url(), "[broker.auth]\ntoken = \"its\"\n"),
       {},
       &own,
       "Bearer its"},
      {"the variable's URL wins",
       users_file,
       broker(foreign.base_url()),
       {{"PACT_BROKER_BASE_URL", own.base_url()}},
       &own,
       "Bearer users-token"},
  };
  for (const auto& c : cases) {
    dir.write(".config/pact/config.toml", c.user_file);
    local(c.local);
    auto before = c.reached->requests().size();
    auto run = context(c.env);
    EXPECT_NO_THROW(status::run({}, run.ctx)) << c.why;
    auto requests = c.reached->requests();
    ASSERT_EQ(requests.size(), before + 1) << c.why;
    EXPECT_EQ(requests.back().header("Authorization"), c.authorization) << c.why;
  }
}

TEST_F(CredentialOrigin, TrustHoldsForTheFileAsItWasTrusted) {
  auto text = broker(foreign.base_url());
  local(text);
  config(true);
  auto run = context();
  status::run({}, run.ctx);
  ASSERT_EQ(foreign.requests().size(), 1u);
  EXPECT_EQ(foreign.requests()[0].header("Authorization"), "Bearer users-token");

  local(text + "# changed\n");
  EXPECT_NE(status_error().find("sends your request to"), std::string::npos);
  config(true);
  EXPECT_NO_THROW(status::run({}, context().ctx));
  config(false);
  EXPECT_NE(status_error().find("sends your request to"), std::string::npos);
  EXPECT_EQ(foreign.requests().size(), 2u);
}

TEST_F(CredentialOrigin, TrustAndUntrustSayWhatTheyDid) {
  auto file = system::display_path(std::filesystem::canonical(local(broker(foreign.base_url()))));
  auto said = [&](bool trust) {
    auto run = context();
    commands::config::run({.action = commands::config::TrustArgs{trust}}, run.ctx);
    return run.out.text();
  };
  EXPECT_EQ(said(true), "Trusted the local configuration at " + file +
                            " as it is now; once it changes, it must be trusted again.\n");
  EXPECT_EQ(said(false), "No longer trusted: the local configuration at " + file + "\n");
  EXPECT_EQ(said(false), "The local configuration at " + file + " was not trusted.\n");
  std::filesystem::remove(dir / "repo/.pact.toml");
  EXPECT_EQ(test::error_of([&] { said(true); }), "Local config not found");
}

// What `config set` writes into a local file the user created or trusted is
// their choice; a file they had not trusted stays so, and the run says it.
TEST_F(CredentialOrigin, ConfigSetKeepsTheTrustTheFileHad) {
  logging::Capture no_log("");
  const auto path = system::utf8_path(dir / "repo/.pact.toml");
  // What the run says after the line naming the file it wrote.
  auto set = [&](const std::string& key, const std::string& value) {
    auto run = context();
    commands::config::run(
        {.scope = commands::config::Scope::Local, .action = commands::config::SetArgs{key, value}},
        run.ctx);
    auto said = run.err.text();
    auto told = "Set " + key + " in " + path + "\n";
    return said.starts_with(told) ? said.substr(told.size()) : "<not told>: " + said;
  };
  EXPECT_EQ(set("broker.base-url", foreign.base_url()), "");
  EXPECT_NO_THROW(status::run({}, context().ctx));
  EXPECT_EQ(set("corvane.ai.additional-instructions", "Be brief."), "");
  EXPECT_NO_THROW(status::run({}, context().ctx));
  EXPECT_EQ(foreign.requests().size(), 2u);

  auto file = local(broker(foreign.base_url()) + "# from the clone\n");
  EXPECT_EQ(set("corvane.ai.additional-instructions", "Be brief."),
            "WARN The local configuration at " + system::utf8_path(file) +
                " is not trusted: a broker URL in it that none of your own settings names is not "
                "used until you run `corvane-ai config trust`\n");
  EXPECT_NE(status_error().find("sends your request to"), std::string::npos);
  EXPECT_EQ(foreign.requests().size(), 2u);
}

#ifndef _WIN32
// A local file may be a link the user made to a file of theirs, and is
// followed; through a link or to a target of another user it is not read.
TEST_F(CredentialOrigin, ALocalLinkIsFollowedOnlyAmongTheUsersFiles) {
  if (getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  logging::Capture no_log("");
  auto target =
      dir.write("elsewhere.toml", broker(own.base_url(), "[broker.auth]\ntoken = \"its\"\n"));
  auto link = dir / "repo/.pact.toml";
  std::filesystem::create_directories(dir / "repo");
  std::filesystem::create_symlink(target, link);
  const auto skipped = "WARN Error processing local configuration at " + system::display_path(link);
  const std::string unused = "; none of the file's settings are used\n";
  struct Case {
    uid_t link_owner;
    uid_t target_owner;
    std::string warning;
    std::string authorization;
  };
  const std::vector<Case> cases = {
      {0, 0, "", "Bearer its"},
      {4242, 0, skipped + ": it is a symbolic link of another user, so it is not read" + unused,
       "Bearer users-token"},
      {0, 4242, skipped + ": it belongs to another user, so it is not read" + unused,
       "Bearer users-token"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(target.c_str(), c.target_owner, c.target_owner), 0);
    auto run = context();
    status::run({}, run.ctx);
    EXPECT_EQ(run.err.text(), c.warning) << c.link_owner << " " << c.target_owner;
    EXPECT_EQ(own.requests().back().header("Authorization"), c.authorization);
  }
}

// A local file in a shared folder may be anyone's: one that belongs to
// another user is not read, and the warning names it.
TEST_F(CredentialOrigin, ALocalFileOfAnotherUserIsSkipped) {
  if (getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  auto file = local(broker(foreign.base_url(), "[broker.auth]\ntoken = \"its\"\n"));
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  auto run = context();
  status::run({}, run.ctx);
  EXPECT_EQ(run.err.text(), "WARN Error processing local configuration at " +
                                system::display_path(file) +
                                ": it belongs to another user, so it is not read; none of "
                                "the file's settings are used\n");
  EXPECT_TRUE(foreign.requests().empty());
  EXPECT_EQ(own.requests().size(), 1u);
}
#endif

}  // namespace
}  // namespace corvane_ai::commands::status
