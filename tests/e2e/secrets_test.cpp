#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"

namespace corvane_ai::test {
namespace {

// Recognisable secrets: neither may appear anywhere in a run's output.
constexpr const char* k_token = "tok-SECRET-4c1d7";
constexpr const char* k_password = "pw-SECRET-9e2a3";

constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Acme","planAiEnabled":true,)"
    R"("preferencesAiEnabled":true,"aiCredits":{"total":1,"used":0,)"
    R"("remaining":1}},"userEntitlements":{"aiPermissions":[]}})";

// Every command, its successes and its failures, with the most talkative
// logging there is, under each way of giving the credentials.
class Secrets : public testing::Test {
 protected:
  Secrets() {
    m_fake.job("POST", "/api/ai/generate",
               nlohmann::json{{"code", "x"}, {"language", "typescript"}}.dump());
    m_fake.job("POST", "/api/ai/review", R"({"recommendations":[]})");
    m_fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
    m_cli.write("req.txt", "GET /pets");
    m_cli.write("res.txt", "200 OK");
    m_cli.write("api.test.ts", "test('x', () => {});\n");
  }

  // Runs `args` with -vv and every log record, and checks both streams.
  void check(const std::vector<std::string>& args, const EnvChanges& env) {
    // The verbosity flag goes before the command name; the log level is set in a copy of the
    // caller's environment.
    std::vector<std::string> full{"-vv"};
    full.insert(full.end(), args.begin(), args.end());
    auto run_env = env;
    run_env["CORVANE_AI_LOG"] = "trace";
    auto result = m_cli.run(full, run_env);
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    // Status 0 and 1 are both accepted because the list mixes commands that succeed with ones that
    // must be refused. A higher status fails the test.
    EXPECT_LT(result.status, 2) << result.err;
    // The run really logged: the check below is not vacuous.
    EXPECT_NE(result.err.find("DEBUG"), std::string::npos) << result.err;
    // Both secrets are looked for in each run, whichever of them the run was given.
    for (const char* secret : {k_token, k_password}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
    }
  }

  void check_every_command(const EnvChanges& credentials) {
    // Credentials are laid over the service's variables. An empty map adds none, which is how the
    // test with credentials in files uses it.
    auto env = m_fake.cli_env(std::nullopt);
    for (const auto& [name, value] : credentials) env[name] = value;
    // Returns a changed copy, so one failure's broken address doesn't carry over into the next.
    auto with = [&](EnvChanges changes) {
      auto changed = env;
      for (const auto& [name, value] : changes) changed[name] = value;
      return changed;
    };
    std::vector<std::vector<std::string>> commands = {
        {"version"},
        {"status"},
        {"status", "--format", "json"},
        {"generate", "--request", "req.txt", "--response", "res.txt", "-l", "typescript", "-o",
         "out.ts"},
        {"review", "--test", "@api.test.ts"},
        // Outside a repository: the apply step refuses.
        {"review", "--test", "@api.test.ts", "--apply"},
        {"config", "get", "broker"},
        {"config", "get", "broker.auth"},
        {"config", "get", "broker.auth", "--format", "json"},
        {"config", "get", "broker.auth", "--format", "toml"},
        {"config", "set", "corvane.ai.template", "t"},
    };
    // Each format is listed for three single scopes, then merged, then with sources: 3 × 5 = 15
    // runs.
    for (const char* format : {"human", "json", "toml"}) {
      for (const char* scope : {"--env", "--user", "--local"}) {
        commands.push_back({"config", "list", "--format", format, scope});
      }
      commands.push_back({"config", "list", "--format", format});
      commands.push_back({"config", "list", "--format", format, "--show-source"});
    }
    // Last: it writes the token into the local file.
    commands.push_back({"config", "set", "broker.auth.token", k_token});
    // The loop must finish before the 401 reply is registered, since that takes the place of the
    // entitlement answer the status commands rely on.
    for (const auto& args : commands) check(args, env);

    // Failures: the service refuses the token, talks no TLS, answers garbage.
    m_fake.on("GET", "/api/ai/entitlement",
              Reply{.status = 401, .body = R"({"code":"AUTH","detail":"bad token"})"});
    check({"status"}, env);
    auto https = m_fake.base_url();
    https.replace(0, 4, "https");
    check({"status"}, with({{"PACT_BROKER_BASE_URL", https}}));
    // An address without a scheme, to provoke an error about the URL itself.
    check({"status"}, with({{"PACT_BROKER_BASE_URL", "localhost:1"}}));
    // Here the password is part of the address, so an error or log line that quoted the URL would
    // give it away.
    check(
        {"status"},
        with({{"PACT_BROKER_BASE_URL", "http://u:" + std::string(k_password) + "@127.0.0.1:1/"}}));
  }

  FakeService m_fake;
  CliSandbox m_cli;
};

TEST_F(Secrets, TokenFromTheEnvironment) { check_every_command({{"PACT_BROKER_TOKEN", k_token}}); }

TEST_F(Secrets, PasswordFromTheEnvironment) {
  check_every_command({{"PACT_BROKER_USERNAME", "user"}, {"PACT_BROKER_PASSWORD", k_password}});
}

TEST_F(Secrets, TokenAndPasswordFromFiles) {
  // The local file's token wins over the user file's credentials; both are
  // read and shown layer by layer.
  m_cli.write(".pact.toml", std::string("[broker.auth]\ntoken = \"") + k_token + "\"\n");
  // The path is built a second time, independently of the relative one passed to write(), and the
  // ASSERT confirms that both name the same file.
  auto user = m_cli.work().parent_path() / "home/.config/pact/config.toml";
  m_cli.write("../home/.config/pact/config.toml",
              std::string("[broker.auth]\nusername = \"u\"\npassword = \"") + k_password + "\"\n");
  ASSERT_TRUE(std::filesystem::exists(user));
  check_every_command({});
}

TEST_F(Secrets, BrokenFilesHoldingThemAreNotQuoted) {
  auto env = m_fake.cli_env(std::nullopt);
  // The first five don't parse: an unclosed string, a bare word, text after the closing quote, a
  // bare password and an unclosed single quote. The next two are valid TOML of the wrong type: a
  // string where a table belongs, an array and a number for strings. The last repeats a key.
  // Parsers like to quote the offending line, which here holds the secret.
  const std::vector<std::string> broken = {
      std::string("[broker.auth]\ntoken = \"") + k_token,
      std::string("[broker.auth]\ntoken = ") + k_token + "\n",
      std::string("[broker.auth]\ntoken = \"") + k_token + "\" x\n",
      std::string("[broker.auth]\npassword = ") + k_password + "\n",
      std::string("[broker.auth]\npassword = '") + k_password + "\n",
      std::string("[broker]\nauth = \"") + k_token + "\"\n",
      std::string("[broker.auth]\ntoken = [\"") + k_token + "\"]\npassword = 1\n",
      std::string("[broker.auth]\ntoken = \"") + k_token + "\"\ntoken = \"" + k_token + "\"\n",
  };
  for (const auto& text : broken) {
    // Written anew for each text. `config set` comes last in the list, so the commands before it
    // see the broken text exactly as given.
    m_cli.write(".pact.toml", text);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"status"},
             {"config", "list"},
             {"config", "list", "--local", "--format", "json"},
             {"config", "get", "broker", "--local", "--format", "toml"},
             {"config", "set", "corvane.ai.template", "t"}}) {
      check(args, env);
    }
  }
}

// What `config trust` fingerprinted is what a run uses: a writer flipping the
// trusted local file with one that points at another service, while runs
// go, never gets one of them to connect there.
TEST(TrustedLocalFile, AFileFlippedWhileRunsGoSendsNothingWhereItWasNotTrusted) {
  FakeService trusted;
  FakeService swapped;
  for (auto* service : {&trusted, &swapped}) {
    service->on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
  }
  CliSandbox cli;
  auto env = trusted.cli_env(std::nullopt);
  env["PACT_BROKER_BASE_URL"] = std::nullopt;
  cli.write("../home/.config/pact/config.toml",
            std::string("[broker.auth]\ntoken = \"") + k_token + "\"\n");
  auto pointing_at = [](const FakeService& service) {
    return "[broker]\nbase-url = \"" + service.base_url() + "\"\n";
  };
  cli.write(".pact.toml", pointing_at(trusted));
  ASSERT_EQ(cli.run({"config", "trust"}, env).status, 0);

  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (bool flip = true; !done; flip = !flip) {
      cli.write(".pact.toml.next", pointing_at(flip ? swapped : trusted));
      std::filesystem::rename(cli.work() / ".pact.toml.next", cli.work() / ".pact.toml");
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int run = 0; run < 50 && std::chrono::steady_clock::now() < deadline; ++run) {
    auto result = cli.run({"status"}, env);
    // Sent to the trusted service, or refused before anything was sent.
    if (result.status != 0) {
      EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(swapped.connection_count(), 0);
}

}  // namespace
}  // namespace corvane_ai::test
