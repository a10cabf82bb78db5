/*
 * Checks which service the status command contacts, and with which credentials, when the user
 * file, the environment and a repository's local file name different ones. Two fake services give
 * the same answer, so their request logs are what tells them apart. Tests rewrite the
 * configuration files, run status or config trust, and then count requests and read the
 * Authorization header. Every run has a new context, so a trust decision has to outlast the
 * context that made it.
 */
#include <gtest/gtest.h>

#include "commands/config.hpp"
#include "commands/status.hpp"
#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "util/paths.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corvane_ai::commands {
namespace {

using test::CommandContext;

// Complete enough for status to finish without an error. The tests here look at the requests, not
// at these numbers.
constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Org","planAiEnabled":true,)"
    R"("preferencesAiEnabled":false,"aiCredits":{"total":10,"used":3,"remaining":7}},)"
    R"("userEntitlements":{"aiPermissions":["ai:use"]}})";

// The user's own service (named by the user file) and a foreign one that a
// cloned repository's local file points at.
class CredentialOrigin : public ::testing::Test {
 protected:
  CredentialOrigin() {
    for (auto* service : {&own, &foreign}) {
      service->on("GET", "/api/ai/entitlement", test::Reply{.body = k_entitlements});
    }
    // The starting user file: the user's own address with a token. Tests that need other user
    // settings overwrite it.
    dir.write(".config/pact/config.toml", "[broker]\nbase-url = \"" + own.base_url() +
                                              "\"\n[broker.auth]\ntoken = \"users-token\"\n");
  }

  // Home is the temporary folder itself and the working directory is repo below it, so the user
  // file and the local file are found separately.
  CommandContext context(util::Environment::Values env = {}) {
    env["HOME"] = dir.path().string();
    env["APPDATA"] = (dir / ".config").string();
    return CommandContext({.env = std::move(env), .cwd = dir / "repo"});
  }

  // Each call replaces the whole file, which also matters for trust: new text is no longer the
  // text that was trusted.
  std::filesystem::path local(const std::string& text) { return dir.write("repo/.pact.toml", text); }

  // The auth text is appended after base-url, so it has to bring its own [broker.auth] header.
  std::string broker(const std::string& url, const std::string& auth = "") {
    return "[broker]\nbase-url = \"" + url + "\"\n" + auth;
  }

  // The context is built outside the callback, so the returned text can only come from an error in
  // status::run.
  std::string status_error(util::Environment::Values env = {}) {
    auto run = context(std::move(env));
    return test::chain_text([&] { status::run({}, run.ctx); });
  }

  // True trusts the local file, false withdraws that trust. Inside this method config:: still
  // means the namespace, because lookup of a name before :: ignores functions.
  void config(bool trust) {
    auto run = context();
    config::run({.action = config::TrustArgs{trust}}, run.ctx);
  }

  test::TempDir dir;
  test::FakeService own;
  test::FakeService foreign;
};

TEST_F(CredentialOrigin, ALocalFileCannotSendTheUsersCredentialsElsewhere) {
  // This file names an address and no credentials, so a request sent there would carry the user's
  // token.
  auto file = local(broker(foreign.base_url()));
  auto expected = "The local configuration at " + util::display_path(file) +
                  " sends your credentials to " + foreign.base_url() +
                  ", which none of your own settings names; nothing was sent\n"
                  "Run `corvane-ai config trust` to trust that file as it is, or set "
                  "PACT_BROKER_BASE_URL\n";
  EXPECT_EQ(status_error(), expected);
  // A token from the environment is the user's as much as the user file's.
  EXPECT_EQ(status_error({{"PACT_BROKER_TOKEN", "env-token"}}), expected);
  // So is half of a user name and password.
  local(broker(foreign.base_url(), "[broker.auth]\nusername = \"me\"\n"));
  // The user file no longer names an address, and its password could now be paired with the local
  // file's user name.
  dir.write(".config/pact/config.toml", "[broker.auth]\nusername = \"u\"\npassword = \"p\"\n");
  EXPECT_NE(status_error().find("sends your credentials to"), std::string::npos);
  // Covers all three refusals above. The user's own service stays silent too: a refused address
  // does not make status fall back to another one.
  EXPECT_TRUE(foreign.requests().empty());
  EXPECT_TRUE(own.requests().empty());
}

TEST_F(CredentialOrigin, CredentialsGoWhereTheUserChose) {
  const std::string users_file = broker(own.base_url(), "[broker.auth]\ntoken = \"users-token\"\n");
  // An absent authorization means that the request must have no such header at all.
  struct Case {
    const char* why;
    std::string user_file;
    std::string local;
    util::Environment::Values env;
    test::FakeService* reached;
    std::optional<std::string> authorization;
  };
  std::vector<Case> cases = {
      {"the local file's own token", users_file,
       broker(foreign.base_url(), "[broker.auth]\ntoken = \"its\"\n"), {}, &foreign, "Bearer its"},
      {"the user file's origin, another path", users_file, broker(own.base_url() + "/team/"), {},
       &own, "Bearer users-token"},
      {"no credentials at all", "", broker(foreign.base_url()), {}, &foreign, std::nullopt},
      {"the variable's URL wins", users_file, broker(foreign.base_url()),
       {{"PACT_BROKER_BASE_URL", own.base_url()}}, &own, "Bearer users-token"},
  };
  // Both files are written anew for each row, because a row may leave the user file empty.
  for (const auto& c : cases) {
    dir.write(".config/pact/config.toml", c.user_file);
    local(c.local);
    // The services outlive the rows and their logs keep growing, so only the increase counts. The
    // third row, for example, starts with one request at the foreign service from the first row
    // and expects two.
    auto before = c.reached->requests().size();
    auto run = context(c.env);
    EXPECT_NO_THROW(status::run({}, run.ctx)) << c.why;
    auto requests = c.reached->requests();
    // Stops the test here, since without a new request the header check below would read an old
    // one or none.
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
  // The count is asserted first because the next line indexes the log.
  ASSERT_EQ(foreign.requests().size(), 1u);
  EXPECT_EQ(foreign.requests()[0].header("Authorization"), "Bearer users-token");

  // A TOML comment changes no setting, yet trust ends: it is tied to the text of the file and not
  // to the values read from it.
  local(text + "# changed\n");
  EXPECT_NE(status_error().find("sends your credentials to"), std::string::npos);
  config(true);
  EXPECT_NO_THROW(status::run({}, context().ctx));
  config(false);
  EXPECT_NE(status_error().find("sends your credentials to"), std::string::npos);
  // One request for each of the two runs made while the file was trusted. The two refused runs
  // added none.
  EXPECT_EQ(foreign.requests().size(), 2u);
}

TEST_F(CredentialOrigin, TrustAndUntrustSayWhatTheyDid) {
  // The expected path is the canonical one, with links resolved, and canonical needs an existing
  // file, so local() has to write it first.
  auto file = util::display_path(std::filesystem::canonical(local(broker(foreign.base_url()))));
  auto said = [&](bool trust) {
    auto run = context();
    config::run({.action = config::TrustArgs{trust}}, run.ctx);
    return run.out.text();
  };
  EXPECT_EQ(said(true), "Trusted the local configuration at " + file +
                            " as it is now; once it changes, it must be trusted again.\n");
  EXPECT_EQ(said(false), "No longer trusted: the local configuration at " + file + "\n");
  // Withdrawing trust a second time is not an error; the message just says there was none.
  EXPECT_EQ(said(false), "The local configuration at " + file + " was not trusted.\n");
  // Trusting needs a file to look at, so once it is gone the command fails instead of printing a
  // message.
  std::filesystem::remove(dir / "repo/.pact.toml");
  EXPECT_EQ(test::error_of([&] { said(true); }), "Local config not found");
}

#ifndef _WIN32
// A local file in a shared folder may be anyone's: one that belongs to
// another user is not read, and the warning names it.
TEST_F(CredentialOrigin, ALocalFileOfAnotherUserIsSkipped) {
  if (getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  // Were this file read, its address and token would send the request to the foreign service with
  // no refusal, as it brings its own credentials.
  auto file = local(broker(foreign.base_url(), "[broker.auth]\ntoken = \"its\"\n"));
  // Root can still read the file after this, so a skip can only come from the ownership check and
  // not from a failed read.
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  auto run = context();
  status::run({}, run.ctx);
  EXPECT_EQ(run.err.text(), "WARN Error processing local configuration at " +
                                util::display_path(file) +
                                ": it belongs to another user, so it is not read\n");
  EXPECT_TRUE(foreign.requests().empty());
  // Skipping the file is a warning and not a failure: status goes on with the user file and
  // reaches the user's own service.
  EXPECT_EQ(own.requests().size(), 1u);
}
#endif

}  // namespace
}  // namespace corvane_ai::commands
