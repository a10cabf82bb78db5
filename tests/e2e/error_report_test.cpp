// The error report of a failed command through the real binary: the colour of
// its label, and the hints that say what to do next.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"
#include "system/paths.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_entitlement = "/api/ai/entitlement";
const std::string k_no_url = "Tenant URL not configured";
const std::string k_no_url_hint =
    "hint: set it with `corvane-ai config set broker.base-url <url>` or the "
    "PACT_BROKER_BASE_URL environment variable\n";
const std::string k_show_source =
    "`corvane-ai config list --show-source` shows where each setting comes from";

// The hint of a proxy that could not be reached.
std::string fmt_hint(const std::string& variable, const std::string& proxy,
                     const std::string& refused) {
  return "hint: the request went through the proxy " + variable + " sets (" + proxy + ")" +
         refused + ": check that the proxy runs, or unset " + variable +
         " (hosts listed in NO_PROXY bypass it)\n";
}

fs::path user_file_of(const CliSandbox& cli) {
  return fs::path(cli.env.at("HOME").value()) / ".config" / "pact" / "config.toml";
}

// A port on 127.0.0.1 where nothing listens: a server's, once it has stopped.
std::string closed_port_url() {
  std::string url;
  {
    RawServer server([](RawServer&, Socket) {});
    url = server.base_url();
  }
  return url;
}

// The label follows the colour choice of standard error (the rule of
// NO_COLOR, CLICOLOR_FORCE, CLICOLOR and a terminal), and --color above it;
// the messages and the hint are the same either way.
TEST(ErrorReport, LabelFollowsTheColourOfStandardError) {
  CliSandbox cli;
  const auto plain = error_lines({k_no_url}) + k_no_url_hint;
  const auto styled = styled_error_lines({k_no_url}) + k_no_url_hint;
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"status"}, {}, plain},
      {{"status"}, {{"NO_COLOR", "1"}}, plain},
      {{"status"}, {{"CLICOLOR_FORCE", "1"}}, styled},
      {{"status", "--color", "never"}, {{"CLICOLOR_FORCE", "1"}}, plain},
      {{"status", "--color", "always"}, {}, styled},
      {{"status", "--color", "always"}, {{"NO_COLOR", "1"}}, styled},
      {{"--color", "auto", "status"}, {}, plain},
  };
  for (const auto& c : cases) {
    auto result = cli.run(c.args, c.env);
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }

  // Into a file, as into a pipe.
  TempDir dir;
  RunOptions into_file{.env = cli.env, .cwd = cli.work(), .stderr_file = dir / "stderr.txt"};
  EXPECT_EQ(run_cli({"status"}, into_file).status, 1);
  EXPECT_EQ(read_file(dir / "stderr.txt"), plain);
  into_file.env["NO_COLOR"] = "1";
  EXPECT_EQ(run_cli({"status"}, into_file).status, 1);
  EXPECT_EQ(read_file(dir / "stderr.txt"), plain);
  into_file.env.erase("NO_COLOR");
  EXPECT_EQ(run_cli({"status", "--color", "always"}, into_file).status, 1);
  EXPECT_EQ(read_file(dir / "stderr.txt"), styled);
}

TEST(ErrorReport, LabelAtATerminal) {
  if (k_windows) GTEST_SKIP() << "no pseudo-terminals under Wine";
  CliSandbox cli;
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    bool styled;
  };
  const std::vector<Case> cases = {
      {{"status"}, {{"TERM", "xterm"}}, true},
      {{"status"}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
      {{"status"}, {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, false},
      {{"status", "--color", "never"}, {{"TERM", "xterm"}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{CORVANE_AI_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto env = cli.env;
    for (const auto& [name, value] : c.env) env[name] = value;
    PtyProcess terminal(argv, {.env = env});
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
    EXPECT_EQ(terminal.wait(), 1);
    auto label = c.styled ? std::string("\x1b[1m\x1b[31mERROR\x1b[39m\x1b[0m: ") : "ERROR: ";
    EXPECT_EQ(terminal.output(), label + k_no_url + "\r\n" +
                                     "hint: set it with `corvane-ai config "
                                     "set broker.base-url <url>` or the "
                                     "PACT_BROKER_BASE_URL environment "
                                     "variable\r\n");
  }
}

// Each message of the Parts stays first; the hint follows.
TEST(ErrorReport, NoBrokerUrlNamesBothWaysToSetIt) {
  CliSandbox cli;
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"status"}, {"generate", "-c", "-", "-o", "-"}, {"review", "--test", "a.ts"}}) {
    cli.write("a.ts", "test('a', () => {});\n");
    auto result = cli.run(command, {}, "export const a = 1;\n");
    SCOPED_TRACE(command[0]);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.ends_with(error_lines({k_no_url}) + k_no_url_hint)) << result.err;
  }
}

// A wrong broker URL is named with what to check: another web server's page
// is summarised, https:// to a plain HTTP port and a URL that cannot be
// right (a blank in it, no scheme) are explained, the last before any
// request is made.
TEST(ErrorReport, WrongBrokerUrlSaysWhatToCheck) {
  FakeService other_server;
  other_server.on("GET", k_entitlement,
                  Reply{.status = 404,
                        .body = "<!DOCTYPE html>\n<html><body><h1>Not Found</h1></body></html>\n",
                        .content_type = "text/html"});
  auto plain = other_server.base_url();
  auto port = plain.substr(plain.rfind(':') + 1);
  auto tls = "https" + plain.substr(plain.find(':'));
  const std::string no_scheme_hint =
      "hint: the broker URL must begin with http:// or https://, such as ";
  const std::string blank_hint =
      "hint: write the URL without blanks: a space inside its path is written %20\n";
  struct Case {
    std::string url;
    std::string err;
    std::size_t requests;
  };
  std::vector<Case> cases = {
      {plain,
       error_lines({"Client error: 404 Not Found"}) + "hint: the server at " + plain +
           k_entitlement +
           " answered 404 with an HTML page: is `broker.base-url` your tenant's address?\n",
       1},
      {plain + " ",
       error_lines({"Invalid base URL `" + plain + " `", "the URL ends with a space"}) + blank_hint,
       0},
      {"http://127.0.0.1 :" + port,
       error_lines({"Invalid base URL `http://127.0.0.1 :" + port + "`",
                    "the URL holds a space after `http://127.0.0.1`"}) +
           blank_hint,
       0},
      {"yourorg.example.com",
       error_lines({"Invalid base URL `yourorg.example.com`", "the URL has no scheme"}) +
           no_scheme_hint + "`https://yourorg.example.com`\n",
       0},
      {"127.0.0.1:" + port,
       error_lines({"Invalid base URL `127.0.0.1:" + port + "`", "the URL has no scheme"}) +
           no_scheme_hint + "`https://127.0.0.1:" + port + "`\n",
       0},
  };
  // Windows' TLS (Schannel) tells no cause of a failed handshake apart.
  if (!k_windows) {
    cases.push_back(
        {tls,
         error_lines({tls + k_entitlement + ": 127.0.0.1 port " + port +
                      " does not speak TLS (wrong version number)"}) +
             "hint: the server at 127.0.0.1 port " + port +
             " answers in plain HTTP: should `broker.base-url` begin with http://, or is its port "
             "wrong?\n",
         0});
  }
  CliSandbox cli;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto before = other_server.requests().size();
    auto result =
        cli.run({"status"}, {{"PACT_BROKER_BASE_URL", c.url}, {"PACT_BROKER_TOKEN", "t0ken"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(other_server.requests().size() - before, c.requests);
  }
}

// `config set` refuses a broker URL the client would refuse, and writes
// nothing.
TEST(ErrorReport, ConfigSetRefusesAnUnusableBrokerUrl) {
  CliSandbox cli;
  for (const std::string url : {"https://yourorg.example.com ", "yourorg.example.com", ""}) {
    auto result = cli.run({"config", "set", "--user", "broker.base-url", url});
    SCOPED_TRACE(url);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with(error_lines({"Invalid base URL `" + url + "`"})))
        << result.err;
    EXPECT_NE(result.err.find("\nhint: "), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(user_file_of(cli)));
  }
}

// A refusal says which token was sent and where it is set, and a reply that
// says nothing ("{}") no longer ends the message.
TEST(ErrorReport, RefusedTokenNamesItsSource) {
  FakeService fake;
  CliSandbox cli;
  const auto answered = "hint: the server at " + fake.url(k_entitlement) + " answered ";
  fake.on("GET", k_entitlement, Reply{.status = 401, .body = "{}"});
  auto result = cli.run({"status"}, fake.cli_env());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            error_lines({"Client error: 401 Unauthorized the service did not accept the token"}) +
                answered + "401\n" +
                "hint: the token in use comes from the PACT_BROKER_TOKEN environment variable; "
                "check it or replace it there; " +
                k_show_source + "\n");

  // From the user's file.
  auto user_file = user_file_of(cli);
  fs::create_directories(user_file.parent_path());
  std::ofstream(user_file) << "[broker]\nbase-url = \"" << fake.base_url()
                           << "\"\n[broker.auth]\ntoken = \"from-file\"\n";
  EnvChanges no_variables = {{"PACT_BROKER_BASE_URL", std::nullopt},
                             {"PACT_BROKER_TOKEN", std::nullopt}};
  result = cli.run({"status"}, no_variables);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            error_lines({"Client error: 401 Unauthorized the service did not accept the token"}) +
                answered + "401\n" +
                "hint: the token in use comes from broker.auth.token in the user configuration "
                "at " +
                system::utf8_path(user_file) + "; check it or replace it there; " + k_show_source +
                "\n");

  // No token at all.
  fs::remove(user_file);
  result = cli.run({"status"}, fake.cli_env(std::nullopt));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, error_lines({"Client error: 401 Unauthorized no token was sent"}) +
                            answered + "401\n" +
                            "hint: set a token with `corvane-ai config set broker.auth.token "
                            "<token>` or the PACT_BROKER_TOKEN environment variable; " +
                            k_show_source + "\n");

  // A reason the service gives is kept; 403 says the token is not allowed.
  fake.on("GET", k_entitlement,
          Reply{.status = 403, .body = R"({"detail":"AI features are not enabled"})"});
  result = cli.run({"status"}, fake.cli_env());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(
      error_lines({"Client error: 403 Forbidden AI features are not enabled"}) + answered +
      "403\n" + "hint: the token in use comes from the PACT_BROKER_TOKEN environment variable"))
      << result.err;
  fake.on("GET", k_entitlement, Reply{.status = 403, .body = ""});
  result = cli.run({"status"}, fake.cli_env());
  EXPECT_TRUE(result.err.starts_with(
      error_lines({"Client error: 403 Forbidden the token is not allowed to make this request"})))
      << result.err;
}

// A proxy that cannot be reached is named by the variable that set it, as
// the environment spells it. The connection is retried first (a few seconds
// of waiting; the other variables are tested against the client, where the
// waits cost nothing).
TEST(ErrorReport, DeadProxyIsNamed) {
  CliSandbox cli;
  auto proxy = closed_port_url();
  auto port = proxy.substr(proxy.rfind(':') + 1);
  auto result = cli.run({"status"}, {{"PACT_BROKER_BASE_URL", "https://corvane.test"},
                                     {"PACT_BROKER_TOKEN", "t0ken"},
                                     {"https_proxy", proxy}});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(error_lines({"Request failed after 3 retries"}) +
                                     "ERROR: https://corvane.test/api/ai/entitlement: Failed to "
                                     "connect to 127.0.0.1 port " +
                                     port))
      << result.err;
  // Windows keeps no case in variable names: the program finds HTTPS_PROXY.
  EXPECT_TRUE(result.err.ends_with(fmt_hint(k_windows ? "HTTPS_PROXY" : "https_proxy", proxy, "")))
      << result.err;
}

// A proxy that refuses the tunnel to an https:// service, likewise.
TEST(ErrorReport, RefusingProxyIsNamed) {
  RawServer proxy([](RawServer&, Socket fd) {
    if (RawServer::read_request(fd)) {
      RawServer::send_all(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    }
  });
  CliSandbox cli;
  auto result = cli.run({"status"}, {{"PACT_BROKER_BASE_URL", "https://corvane.test"},
                                     {"PACT_BROKER_TOKEN", "t0ken"},
                                     {"HTTPS_PROXY", proxy.base_url()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(
      fmt_hint("HTTPS_PROXY", proxy.base_url(), ", which refused it with status 403")))
      << result.err;
  // A host NO_PROXY lists goes straight to the service: no word of the
  // proxy, but of the closed port, named with its host and the attempts made
  // (the retries wait a few seconds here; the other causes of a wrong URL
  // are tested below and against the status command, where waits cost
  // nothing).
  auto closed = closed_port_url();
  auto port = closed.substr(closed.rfind(':') + 1);
  result = cli.run({"status"}, {{"PACT_BROKER_BASE_URL", closed},
                                {"PACT_BROKER_TOKEN", "t0ken"},
                                {"HTTP_PROXY", proxy.base_url()},
                                {"NO_PROXY", "localhost,127.0.0.1"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.err,
      error_lines({"Request failed after 3 retries",
                   closed + "/api/ai/entitlement: connection refused by 127.0.0.1 port " + port}) +
          "hint: nothing accepted a connection at 127.0.0.1 port " + port +
          " in 4 attempts: is the port in `broker.base-url` right, and is the server "
          "running?\n");
}

// A key outside the key table is written, with a warning naming it.
TEST(ErrorReport, UnknownConfigurationKeyIsWarnedAbout) {
  CliSandbox cli;
  auto result = cli.run({"config", "set", "--user", "broker.url", "https://example.com"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Set broker.url in " + user_file_of(cli).string() +
                            "\nWARN 'broker.url' is not a known configuration key; did you mean "
                            "'broker.base-url'?\n");
  EXPECT_NE(read_file(user_file_of(cli)).find("url = \"https://example.com\""), std::string::npos)
      << read_file(user_file_of(cli));

  result = cli.run({"config", "set", "--user", "nothing.like.it", "x"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Set nothing.like.it in " + user_file_of(cli).string() +
                            "\nWARN 'nothing.like.it' is not a known configuration key\n");

  result = cli.run({"config", "set", "--user", "broker.base-url", "https://example.com"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Set broker.base-url in " + user_file_of(cli).string() + "\n");
}

}  // namespace
}  // namespace corvane_ai::test
