/*
 * These tests run the built binary against a scripted HTTP service and compare the exact bytes it
 * prints. The fixture hands the service's address to the sandbox, so a test scripts replies or
 * writes files first and then runs a command. Text meant for a person must show control and
 * invisible characters as visible escapes, while JSON and TOML must carry escapes that parse back
 * to the same value. Generated code and piped configuration values follow rules of their own,
 * checked separately.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "support/pty.hpp"
#include "system/paths.hpp"
#include "terminal/printer.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::test {
namespace {

// Sets the clipboard, clears the screen and homes the cursor.
const std::string k_hostile =
    "\x1b]52;c;ZXZpbA==\x07\x1b[2J\x1b[H\xc2\x9b"
    "0m";
// Each control character becomes a literal \xNN. The bytes C2 9B are the UTF-8 form of the single
// character U+009B, so they appear as one \x9b and not as two escapes.
const std::string k_shown = "\\x1b]52;c;ZXZpbA==\\x07\\x1b[2J\\x1b[H\\x9b0m";

// Text from replies, files and the environment reaches the terminal with its
// control characters escaped, while the program's own colours stay.
class TerminalSafety : public testing::Test {
 protected:
  TerminalSafety() {
    // Copied once, before any run, so every m_cli.run in the tests reaches the fake without naming
    // its address.
    for (const auto& [name, value] : m_fake.cli_env()) m_cli.env[name] = value;
  }

  FakeService m_fake;
  CliSandbox m_cli;
};

TEST_F(TerminalSafety, RepliesShownToAPersonAreEscaped) {
  // The run's output is captured and not a terminal, so colour has to be forced for the program's
  // own sequences to appear beside the escaped ones.
  const EnvChanges force = {{"CLICOLOR_FORCE", "1"}};
  m_fake.job("POST", "/api/ai/review",
             nlohmann::json{{"recommendations",
                             {{{"recommendation", "Fix " + k_hostile},
                               {"diff", "-old" + k_hostile + "\n+new\r\n"}}}}}
                 .dump());
  m_cli.write("t.test.ts", "test();\n");
  auto review = m_cli.run({"review", "--test", "@t.test.ts"}, force);
  EXPECT_EQ(review.status, 0) << review.err;
  EXPECT_NE(review.out.find("\x1b[34m\U0001F4A1 Suggestion:\x1b[39m Fix " + k_shown + "\n"),
            std::string::npos)
      << review.out;
  // Each diff line has its own colour pair, red for removed and green for added. The carriage
  // return that ended "+new" in the reply must not come out, neither raw nor escaped.
  EXPECT_NE(review.out.find("\x1b[31m-old" + k_shown + "\x1b[39m\n\x1b[32m+new\x1b[39m\n"),
            std::string::npos)
      << review.out;

  m_fake.on("GET", "/api/ai/entitlement",
            Reply{.status = 404, .body = "gone" + k_hostile, .content_type = "text/plain"});
  auto refused = m_cli.run({"status"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, error_lines({"Client error: 404 Not Found gone" + k_shown}) +
                             "hint: the server at " + m_fake.url("/api/ai/entitlement") +
                             " answered 404 with a reply that is not JSON: is `broker.base-url` "
                             "your tenant's address?\n");
}

TEST_F(TerminalSafety, StatusNamesFromTheServiceAreEscaped) {
  // dump() adds the quotes and JSON escapes, so the result can be spliced into the raw literals
  // below as a complete string value, once as the organization and once as a permission.
  std::string name = nlohmann::json("Acme" + k_hostile).dump();
  m_fake.on("GET", "/api/ai/entitlement",
            Reply{.body = R"({"organizationEntitlements":{"name":)" + name +
                          R"(,"planAiEnabled":true,"preferencesAiEnabled":true,"aiCredits":)"
                          R"({"total":1,"used":0,"remaining":1}},"userEntitlements":)"
                          R"({"aiPermissions":[)" +
                          name + "]}}"});
  auto result = m_cli.run({"status"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Organization: Acme" + k_shown + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  - Acme" + k_shown + "\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\x1b[32mtrue\x1b[39m"), std::string::npos) << result.out;
}

// Characters that hide text, reorder it or break its line, past U+FFFF too,
// are escaped for a person, and as escapes that read back to the same text
// in JSON and TOML.
TEST_F(TerminalSafety, InvisibleCharactersAreEscapedInEveryFormat) {
  const std::string name = "Ac\u00ADme\u2028\u061C\U000E0041\U000E007F\u3164\u2800";
  m_fake.on("GET", "/api/ai/entitlement",
            Reply{.body = R"({"organizationEntitlements":{"name":)" + nlohmann::json(name).dump() +
                          R"(,"planAiEnabled":true,"preferencesAiEnabled":true,"aiCredits":)"
                          R"({"total":1,"used":0,"remaining":1}},"userEntitlements":)"
                          R"({"aiPermissions":[]}})"});
  auto human = m_cli.run({"status"});
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_NE(human.out.find("Organization: Ac\\u{00ad}me\\u{2028}\\u{061c}\\u{e0041}\\u{e007f}"
                           "\\u{3164}\\u{2800}\n"),
            std::string::npos)
      << human.out;

  auto json = m_cli.run({"status", "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // A JSON escape holds four hex digits, so characters past U+FFFF need a surrogate pair: U+E0041
  // less 0x10000 is 0xD0041, whose upper ten bits give db40 and lower ten dc41.
  EXPECT_NE(
      json.out.find(R"("name": "Ac\u00adme\u2028\u061c\udb40\udc41\udb40\udc7f\u3164\u2800")"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(nlohmann::json::parse(json.out)["organization-entitlements"]["name"], name);

  auto toml = m_cli.run({"status", "--format", "toml"});
  EXPECT_EQ(toml.status, 0) << toml.err;
  // TOML has an eight-digit \U form, so the same characters need no surrogates here.
  EXPECT_NE(toml.out.find(R"(name = "Ac\u00adme\u2028\u061c\U000e0041\U000e007f\u3164\u2800")"),
            std::string::npos)
      << toml.out;
  auto table = text::toml_text::parse(toml.out);
  EXPECT_EQ(table["organization-entitlements"]["name"].value<std::string>(), name);
}

TEST_F(TerminalSafety, GeneratedCodeStaysByteForByte) {
  const std::string code = "// " + k_hostile + "\r\nclass T {}\x7f";
  m_fake.job("POST", "/api/ai/generate",
             nlohmann::json{{"code", code}, {"language", "typescript"}}.dump());
  m_cli.write("a.ts", "export const a = 1;");
  auto result = m_cli.run({"generate", "-c", "a.ts", "-o", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Full equality also rules out an added final newline or a changed CRLF.
  EXPECT_EQ(result.out, code);
}

TEST_F(TerminalSafety, ConfigurationValuesAndPathsAreEscaped) {
  auto file = m_cli.write(
      ".pact.toml", "[corvane.ai]\ntemplate = " + nlohmann::json("t" + k_hostile).dump() + "\n");
  // Scripts read `config get` as it is.
  auto piped = m_cli.run({"config", "get", "corvane.ai.template"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, terminal::strip_escapes("t" + k_hostile) + "\n");

  auto listed = m_cli.run({"config", "list", "--local"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "corvane.ai.template: t" + k_shown + "\n");
  auto sourced = m_cli.run({"config", "list", "--show-source"});
  EXPECT_NE(sourced.out.find("corvane.ai.template: t" + k_shown + " ("), std::string::npos)
      << sourced.out;

  // A person reading it on a terminal sees the escapes (no pseudo-terminals
  // on Windows).
  if (!test::k_windows) {
    // PtyProcess starts the binary directly, without m_cli.run, so it needs the sandbox's
    // variables passed on and the configuration file named.
    auto env = m_cli.env;
    env["PACT_CONFIG_FILE"] = file.string();
    PtyProcess terminal({CORVANE_AI_BINARY, "config", "get", "corvane.ai.template", "--explicit"},
                        {.env = env});
    EXPECT_EQ(terminal.wait(), 0);
    // The terminal's output processing turns the program's "\n" into "\r\n".
    EXPECT_EQ(terminal.output(), "t" + k_shown + "\r\n");
  }

  // Paths from the environment and the command line, listed and quoted in
  // warnings.
  auto missing =
      system::utf8_path(m_cli.work() / system::path_from_utf8("x" + k_hostile + ".toml"));
  // The file is never created. The first run gets its path from a variable, the second from an
  // option.
  for (const auto& run : {m_cli.run({"config", "list"}, {{"CORVANE_AI_TEMPLATE_PATH", missing}}),
                          m_cli.run({"config", "list", "--config-file", missing})}) {
    // Joined because the path may be reported on either stream; the raw BEL must be absent from
    // both.
    auto both = run.out + run.err;
    EXPECT_NE(both.find("x" + k_shown + ".toml"), std::string::npos) << both;
    EXPECT_EQ(both.find('\x07'), std::string::npos) << both;
  }
}

}  // namespace
}  // namespace corvane_ai::test
