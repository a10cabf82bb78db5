#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_entitlements =
    R"({"organizationEntitlements":{"name":"Acme","planAiEnabled":true,)"
    R"("preferencesAiEnabled":true,"aiCredits":{"total":10,"used":1,"remaining":9}},)"
    R"("userEntitlements":{"aiPermissions":["ai:use"]}})";

const std::string k_unused = "; none of the file's settings are used\n";

// A user file that points at the fake service with a token of its own, and
// no URL or token in the environment: whatever reaches the service came
// from a file.
class ConfigErrors : public testing::Test {
 protected:
  ConfigErrors() {
    m_fake.on("GET", "/api/ai/entitlement", Reply{.body = k_entitlements});
    m_env = m_fake.cli_env(std::nullopt);
    m_env["PACT_BROKER_BASE_URL"] = std::nullopt;
    write_user("[broker]\nbase-url = \"" + m_fake.base_url() +
               "\"\n[broker.auth]\ntoken = \"users-token\"\n");
    m_cli.write("a.ts", "export const a = 1;\n");
    m_cli.write("api.test.ts", "it('works', () => {});\n");
  }

  RunResult run(const std::vector<std::string>& args, const EnvChanges& extra = {}) {
    auto env = m_env;
    for (const auto& [name, value] : extra) env[name] = value;
    return m_cli.run(args, env);
  }

  fs::path user_file() const {
    return (m_cli.work().parent_path() / "home/.config/pact/config.toml").make_preferred();
  }
  void write_user(const std::string& text) {
    m_cli.write("../home/.config/pact/config.toml", text);
  }

  FakeService m_fake;
  CliSandbox m_cli;
  EnvChanges m_env;
};

// The commands that send requests stop at an explicit file they cannot use,
// before anything is sent, rather than fall back on the user's files.
TEST_F(ConfigErrors, ServiceCommandsStopAtAnExplicitFileTheyCannotUse) {
  const auto missing = (m_cli.work() / "missing.toml").string();
  const auto broken = m_cli.write("broken.toml", "[broker\n").string();
  const auto folder = m_cli.work().string();
  const std::string parse_error =
      "Error while parsing table header: expected ']', saw '\\n' (line 1, column 8)";
  struct Case {
    std::vector<std::string> global;
    EnvChanges env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--config-file", missing},
       {},
       "ERROR: Configuration file not found: " + missing +
           "\nhint: it is named by --config-file; create it, or leave the option out to use the "
           "local and user configuration files\n"},
      {{},
       {{"PACT_CONFIG_FILE", missing}},
       "ERROR: Configuration file not found: " + missing +
           "\nhint: it is named by PACT_CONFIG_FILE; create it, or unset the variable to use the "
           "local and user configuration files\n"},
      {{"--config-file", broken},
       {},
       "ERROR: Failed to read configuration file: " + broken + "\nERROR: " + parse_error +
           "\nhint: it is named by --config-file\n"},
      {{},
       {{"PACT_CONFIG_FILE", folder}},
       "ERROR: Failed to read configuration file: " + folder +
           "\nERROR: Is a directory\nhint: it is named by PACT_CONFIG_FILE\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"generate", "-c", "a.ts", "-o", "out.ts"},
      {"review", "--test", "api.test.ts"},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      auto args = c.global;
      args.insert(args.end(), command.begin(), command.end());
      auto result = run(args, c.env);
      EXPECT_EQ(result.status, 1) << testing::PrintToString(args);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err) << testing::PrintToString(args);
    }
  }
  EXPECT_TRUE(m_fake.requests().empty());
  EXPECT_FALSE(fs::exists(m_cli.work() / "out.ts"));

  // `config` is how the user looks at and mends them: it warns and goes on.
  auto listed = run({"--config-file", missing, "config", "get", "broker.auth.token"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "users-token\n");
  EXPECT_EQ(listed.err, "WARN Configuration file not found: " + missing + "\n");
  listed = run({"config", "get", "broker.auth.token"}, {{"PACT_CONFIG_FILE", broken}});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "<unset>\n");
  EXPECT_EQ(listed.err, "WARN Error processing explicit configuration at " + broken + ": " +
                            parse_error + k_unused);
}

// An empty PACT_CONFIG_FILE is how the variable is switched off.
TEST_F(ConfigErrors, AnEmptyConfigFileVariableCountsAsUnset) {
  auto result = run({"status"}, {{"PACT_CONFIG_FILE", ""}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(m_fake.requests().size(), 1u);
  EXPECT_EQ(m_fake.requests().front().header("Authorization"), "Bearer users-token");
}

// A backslash that starts no escape (a Windows path, mostly) is named with
// its key and line, and how to write it, the value quoted back only when it
// is a Windows path; any other TOML error gets no hint.
TEST_F(ConfigErrors, ABackslashThatIsNoEscapeSaysHowToWriteIt) {
  const std::string how = "in a \"...\" string a backslash starts an escape: write ";
  struct Case {
    std::string text;
    std::string error;
    std::string hint;  // empty: none
  };
  const std::vector<Case> cases = {
      {"[corvane.ai]\ntemplate-path = \"C:\\Users\\me\\t.ts\"\n",
       "Error while parsing unicode scalar sequence: expected hex digit, saw 's' (line 2, column "
       "22)",
       how + "template-path on line 2 in single quotes ('C:\\Users\\me\\t.ts'), or double each "
             "backslash (\\\\)"},
      {"corvane.ai.template-path = \"D:\\work\\it's.ts\"\n",
       "Error while parsing string: unknown escape sequence '\\w' (line 1, column 32)",
       how + "corvane.ai.template-path on line 1 in single quotes, or double each backslash "
             "(\\\\)"},
      {"[corvane]\nai = { root-path = \"/x\", template-path = \"C:\\new\\x.ts\" }\n",
       "Error while parsing string: escape sequence '\\x' is not supported in TOML 1.0.0 and "
       "earlier (line 2, column 50)",
       how + "template-path on line 2 in single quotes ('C:\\new\\x.ts'), or double each "
             "backslash (\\\\)"},
      {"a = \"\xc3\xa9\\m\"\n",
       "Error while parsing string: unknown escape sequence '\\m' (line 1, column 8)",
       how + "a on line 1 in single quotes, or double each backslash (\\\\)"},
      // Only a Windows path is quoted back: a token is not shown.
      {"[broker.auth]\ntoken = \"s3cr\\et-token\"\n",
       "Error while parsing string: escape sequence '\\e' is not supported in TOML 1.0.0 and "
       "earlier (line 2, column 15)",
       how + "token on line 2 in single quotes, or double each backslash (\\\\)"},
      {"a = \"ok\\\\\" b\n",
       "Error while parsing key-value pair: expected a comment or whitespace, saw 'b' (line 1, "
       "column 12)",
       ""},
      {"p = 'C:\\x'\n[broker\n",
       "Error while parsing table header: expected ']', saw '\\n' (line 2, column 8)", ""},
  };
  for (const auto& c : cases) {
    write_user(c.text);
    auto result = run({"config", "list"});
    EXPECT_EQ(result.status, 0);
    auto expected = "WARN Error processing user configuration at " + user_file().string() + ": " +
                    c.error + k_unused;
    if (!c.hint.empty()) expected += "WARN hint: " + c.hint + "\n";
    EXPECT_EQ(result.err, expected) << c.text;
  }

  // The same hint where the file is an error: named explicitly, or edited.
  auto file = m_cli.write("windows.toml", cases.front().text).string();
  auto result = run({"--config-file", file, "status"});
  EXPECT_EQ(result.err, "ERROR: Failed to read configuration file: " + file +
                            "\nERROR: " + cases.front().error + "\nhint: " + cases.front().hint +
                            "\nhint: it is named by --config-file\n");
  result = run({"--config-file", file, "config", "set", "broker.base-url", "https://x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ERROR: Failed to read configuration file: " + file + "\nERROR: " +
                            cases.front().error + "\nhint: " + cases.front().hint + "\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(file), cases.front().text);
}

// `config set` edits only what the readers read: a file they refuse is left
// as it was, one they read is edited.
TEST_F(ConfigErrors, SetRefusesTheFilesTheReadersRefuse) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {bom + "[pact]\n", true},
      {bom + bom + "[pact]\n", false},
      {"[pact]\n" + bom + "\n", false},
      {"[pact]\nplugin-dir = \"/p\" " + bom + "\n", false},
      {"[pact]\nplugin-dir = \"C:\\Program Files\"\n", false},
  };
  for (const auto& c : cases) {
    auto file = m_cli.write("pact.toml", c.text);
    auto listed = run({"config", "--local", "list"});
    EXPECT_EQ(listed.status == 0, c.readable) << testing::PrintToString(c.text) << listed.err;
    auto set = run({"config", "--local", "set", "pact.data-home", "/d"});
    EXPECT_EQ(set.status == 0, c.readable) << testing::PrintToString(c.text) << set.err;
    if (c.readable) {
      EXPECT_EQ(read_file(file), c.text + "data-home = \"/d\"\n");
    } else {
      EXPECT_EQ(read_file(file), c.text);
      EXPECT_NE(set.err.find("ERROR: Failed to read configuration file: "), std::string::npos)
          << set.err;
    }
  }
}

// A missing URL with a file left out names that file: the URL may be there.
TEST_F(ConfigErrors, AMissingUrlNamesTheFileThatWasLeftOut) {
  write_user("[broker]\nbase-url = \"" + m_fake.base_url() + "\"\n[broker\n");
  auto result = run({"status"});
  EXPECT_EQ(result.status, 1);
  const std::string reason =
      "Error while parsing table header: expected ']', saw '\\n' (line 3, column 8)";
  EXPECT_TRUE(result.err.starts_with("WARN Error processing user configuration at " +
                                     user_file().string() + ": " + reason + k_unused +
                                     "ERROR: Tenant URL not configured\n"))
      << result.err;
  EXPECT_NE(result.err.find("\nhint: the URL may be set in the user configuration at " +
                            user_file().string() + ", which was not used: " + reason + "\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(m_fake.requests().empty());

  // With no file left out, the hint names none.
  fs::remove(user_file());
  result = run({"status"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.find("which was not used"), std::string::npos) << result.err;
}

// A number variable that holds no number is said once, whatever the
// verbosity, and the value it would have set is not used.
TEST_F(ConfigErrors, ANumberVariableThatIsNoNumberIsWarnedAboutOnce) {
  const std::string timeout = " not a whole number of seconds: using the default of 30 seconds\n";
  struct Case {
    std::string name;
    std::string value;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"HTTP_TIMEOUT", "abc", "WARN HTTP_TIMEOUT is 'abc'," + timeout},
      {"HTTP_TIMEOUT", "4.5", "WARN HTTP_TIMEOUT is '4.5'," + timeout},
      {"HTTP_TIMEOUT", "45", ""},
      {"HTTP_TIMEOUT", "", ""},
      {"CORVANE_AI_MAX_CREDITS", "lots",
       "WARN Unrecognized value for CORVANE_AI_MAX_CREDITS: 'lots'. Expected a whole number; "
       "ignoring it.\n"},
      {"CORVANE_AI_MAX_CREDITS", "", ""},
  };
  for (const auto& c : cases) {
    auto result = run({"status"}, {{c.name, c.value}});
    EXPECT_EQ(result.status, 0) << c.name << "=" << c.value << result.err;
    EXPECT_EQ(result.err, c.warning) << c.name << "=" << c.value;
  }
  EXPECT_EQ(m_fake.requests().size(), cases.size());
}

}  // namespace
}  // namespace corvane_ai::test
