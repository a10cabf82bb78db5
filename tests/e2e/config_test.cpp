/*
 * Runs `corvane-ai config` as a child process against a temporary home and project tree, and
 * compares standard output, standard error, exit status and the files left behind with exact text.
 * A test usually writes a user file, a local file or both, then runs the command two folders below
 * the project root, so that the local file is found by climbing. The fixture's environment starts
 * without the configuration variables; a call lays its own on top for that run only. Layering,
 * output formats, masking, editing in place and refusals are all checked this way from outside.
 */
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/git.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::optional<std::string>>;

// One ERROR line for each message, in order, the failure first and its cause after it:
// errors({"a", "b"}) is "ERROR: a\nERROR: b\n".
std::string errors(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& message : messages) out += "ERROR: " + message + "\n";
  return out;
}

// Parsing and dumping again removes the layout, so a test can compare the content of
// pretty-printed JSON with a one-line literal. Text that is not JSON throws, which fails the test.
std::string compact(const std::string& json) { return nlohmann::json::parse(json).dump(); }

// The mask keeps the permission, set-id and sticky bits and drops the file type. stat follows
// links, so a link gives its target's mode; a path that cannot be read gives 0, since info starts
// zeroed.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  stat(path.string().c_str(), &info);
  return info.st_mode & 07777;
}

// A home directory, a project tree and an environment free of every variable
// that feeds the configuration.
class ConfigCli : public testing::Test {
 protected:
  ConfigCli() {
    // The members only compute these paths. The folders have to exist before a run, as m_work is
    // its current directory.
    fs::create_directories(m_home);
    fs::create_directories(m_work);
    m_env["HOME"] = m_home.string();
    for (const char* name :
         {"XDG_CONFIG_HOME", "PACT_CONFIG_FILE", "PACT_PLUGIN_DIR", "PACT_DATA_HOME",
          "PACT_DO_NOT_TRACK", "PACT_BROKER_BASE_URL", "PACT_BROKER_TOKEN", "PACT_BROKER_USERNAME",
          "PACT_BROKER_PASSWORD", "CORVANE_NATIVE_TLS", "CORVANE_AI_ROOT_PATH",
          "CORVANE_AI_TEMPLATE", "CORVANE_AI_TEMPLATE_PATH", "CORVANE_AI_ADDITIONAL_INSTRUCTIONS",
          "CORVANE_AI_ADDITIONAL_INSTRUCTIONS_PATH", "CORVANE_AI_MAX_CREDITS"}) {
      m_env[name] = std::nullopt;
    }
  }

  RunResult cli(const std::vector<std::string>& args, const Env& extra = {},
                std::optional<fs::path> cwd = std::nullopt) {
    // The fixture's environment is copied, so what `extra` sets ends with this run. Nothing is
    // asserted here: tests that expect a failure or a warning call cli() directly, the others go
    // through out() or set().
    RunOptions options{m_env, cwd.value_or(m_work)};
    for (const auto& [name, value] : extra) options.env[name] = value;
    return run_cli(args, options);
  }

  // Standard output of a run that must succeed without a word on stderr.
  std::string out(const std::vector<std::string>& args, const Env& extra = {},
                  std::optional<fs::path> cwd = std::nullopt) {
    auto result = cli(args, extra, cwd);
    // Non-fatal, as the function returns a value: after a failure the caller goes on with the
    // output and its own comparison is reported too.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // A `config set` that must succeed: it says which file it wrote, then
  // gives `warnings`, and prints nothing on standard output.
  void set(const std::vector<std::string>& args, const fs::path& file,
           const std::string& warnings = "", const Env& extra = {}) {
    auto result = cli(args, extra);
    // The key is the first word after "set" that is not an option: for config set --local
    // pact.data-home d it is pact.data-home. An option whose value is a separate word, such as
    // --config-file, must therefore come before "set", or its value would be taken for the key.
    auto key = std::find_if(std::find(args.begin(), args.end(), "set"), args.end(),
                            [](const std::string& arg) { return arg != "set" && arg[0] != '-'; });
    // Guards the dereference below. A fatal failure leaves this helper only; the test that called
    // it goes on.
    ASSERT_NE(key, args.end());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // Compared as a whole, so a warning that the caller did not pass in `warnings` fails the test.
    EXPECT_EQ(result.err, "Set " + *key + " in " + file.string() + "\n" + warnings);
  }

  // The warning about a configuration file that is skipped, as a run prints
  // it on standard error without -v.
  static std::string skipped(const std::string& source, const std::string& reason) {
    return "WARN Error processing " + source + ": " + reason +
           "; none of the file's settings are used\n";
  }

  fs::path write(const std::string& name, const std::string& text) {
    return m_dir.write(name, text);
  }
  // make_preferred gives the native separators, because this path is compared with the one the CLI
  // prints.
  fs::path user_file() const { return (m_home / ".config/pact/config.toml").make_preferred(); }
  fs::path local_file() const { return m_project / ".pact.toml"; }
  void write_user(const std::string& text) { write("home/.config/pact/config.toml", text); }
  void write_local(const std::string& text) { write("project/.pact.toml", text); }

  // Must stay the first member: the paths below are initialised from it, in the order of
  // declaration.
  TempDir m_dir;
  fs::path m_home = m_dir / "home";
  // Canonical, because a temporary directory may be reached through a link and the expected
  // messages hold the resolved path. Only the temporary directory is resolved, since `project`
  // does not exist yet at this point and canonical fails on a missing path.
  fs::path m_project = fs::canonical(m_dir.path()) / "project";
  // Two levels below the project, so that a file found by climbing (project/.pact.toml) and one
  // created in the current directory (project/a/b/.pact.toml) cannot be confused.
  fs::path m_work = m_project / "a" / "b";
  Env m_env;
};

TEST_F(ConfigCli, LocalOverridesUserAndTheEnvironmentOverridesBoth) {
  // base-url is in both files and do-not-track in the user file only, which shows that the layers
  // are merged key by key: the local file hides one value and lets the other through.
  write_user("[broker]\nbase-url = \"https://user\"\n[pact]\ndo-not-track = true\n");
  write_local("[broker]\nbase-url = \"https://local\"\n");
  EXPECT_EQ(out({"config", "get", "broker.base-url"}), "https://local\n");
  EXPECT_EQ(out({"config", "get", "pact.do-not-track"}), "true\n");
  EXPECT_EQ(out({"config", "get", "broker.base-url"}, {{"PACT_BROKER_BASE_URL", "https://env"}}),
            "https://env\n");
  // The variable's text is not taken as a boolean word: "false" does not turn the setting off, and
  // "0" gives true in TheEnvironmentSourceReadsOnlyVariables.
  EXPECT_EQ(out({"config", "get", "pact.do-not-track"}, {{"PACT_DO_NOT_TRACK", "false"}}),
            "true\n");
  // One value from each of the four layers, each with the source that supplied it. The user file's
  // base-url is not listed, since the local one replaced it.
  EXPECT_EQ(out({"config", "list", "--show-source"}, {{"PACT_PLUGIN_DIR", "/env"}}),
            "broker.base-url: https://local (local configuration at " + local_file().string() +
                ")\n"
                "corvane.ai.root-path: /api/ai/ (default configuration)\n"
                "pact.do-not-track: true (user configuration at " +
                user_file().string() +
                ")\n"
                "pact.plugin-dir: /env (environment variables)\n");
}

TEST_F(ConfigCli, NoFilesAndNoVariablesGiveTheDefaults) {
  // The root path is the one setting with a default that is listed; the others are left out rather
  // than shown as unset.
  EXPECT_EQ(out({"config", "list"}), "corvane.ai.root-path: /api/ai/\n");
  EXPECT_EQ(out({"config", "get", "corvane.ai.root-path"}), "/api/ai/\n");
}

TEST_F(ConfigCli, AnExplicitFileReplacesLocalAndUserFiles) {
  // do-not-track is set in the user file only and no explicit file repeats it, so reading it tells
  // whether the user file still takes part.
  write_user("[pact]\ndo-not-track = true\n");
  write_local("[broker]\nbase-url = \"https://local\"\n");
  auto explicit_file = write("explicit.toml", "[broker]\nbase-url = \"https://explicit\"\n");
  auto other = write("other.toml", "[broker]\nbase-url = \"https://other\"\n");
  auto broken = write("broken.toml", "[broker\n");
  const std::string given = explicit_file.string();

  EXPECT_EQ(out({"--config-file", given, "config", "get", "broker.base-url"}),
            "https://explicit\n");
  // Unset, although the user file says true: the explicit file takes the place of the others
  // instead of being laid over them. The option is also accepted after the subcommand.
  EXPECT_EQ(out({"config", "get", "pact.do-not-track", "--config-file", given}), "<unset>\n");
  EXPECT_EQ(out({"config", "get", "broker.base-url"}, {{"PACT_CONFIG_FILE", other.string()}}),
            "https://other\n");
  // With both given, --config-file wins over PACT_CONFIG_FILE; the next check puts a setting's own
  // variable above either file.
  EXPECT_EQ(out({"--config-file", given, "config", "get", "broker.base-url"},
                {{"PACT_CONFIG_FILE", other.string()}}),
            "https://explicit\n");
  EXPECT_EQ(out({"--config-file", given, "config", "get", "broker.base-url"},
                {{"PACT_BROKER_BASE_URL", "https://env"}}),
            "https://env\n");
  // A missing explicit file is no error: local and user files apply.
  auto result =
      cli({"--config-file", (m_dir / "missing.toml").string(), "config", "get", "broker.base-url"});
  // Read through cli() because a missing file named by the option is warned about on standard
  // error, which out() would not accept.
  EXPECT_EQ(result.out, "https://local\n");
  EXPECT_EQ(result.status, 0);
  // A broken one is skipped, and still keeps the local and user files out.
  result = cli({"--config-file", broken.string(), "config", "list", "--show-source"},
               {{"PACT_DO_NOT_TRACK", "1"}});
  // Neither the local URL nor a user source appears: do-not-track comes from the variable, though
  // the user file sets it as well.
  EXPECT_EQ(result.out,
            "corvane.ai.root-path: /api/ai/ (default configuration)\n"
            "pact.do-not-track: true (environment variables)\n");
  EXPECT_EQ(result.err, skipped("explicit configuration at " + broken.string(),
                                "Error while parsing table header: expected ']', saw '\\n' "
                                "(line 1, column 8)"));
  EXPECT_EQ(out({"--config-file", given, "config", "list", "--show-source"}),
            "broker.base-url: https://explicit (explicit configuration at " + given +
                ")\ncorvane.ai.root-path: /api/ai/ (default configuration)\n");
  EXPECT_EQ(out({"--config-file", given, "config", "get", "--explicit", "broker.base-url"}),
            "https://explicit\n");
}

TEST_F(ConfigCli, TheNearestLocalFileWins) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // below the case's root
    std::string cwd;
    std::string expected;
  };
  // The first case runs in a/b/c, where a/b/.pact.toml is nearer than a/pact.toml. In the second
  // both names are in one folder and the one without the dot wins.
  const std::vector<Case> cases = {
      {{{"a/pact.toml", "[pact]\ndata-home = \"a\"\n"},
        {"a/b/.pact.toml", "[pact]\ndata-home = \"a/b\"\n"}},
       "a/b/c",
       "a/b\n"},
      {{{"a/.pact.toml", "[pact]\ndata-home = \"dot\"\n"},
        {"a/pact.toml", "[pact]\ndata-home = \"plain\"\n"}},
       "a",
       "plain\n"},
      // A directory of that name is found, fails to read and ends the search.
      {{{"a/pact.toml", "[pact]\ndata-home = \"a\"\n"}, {"a/b/pact.toml/keep", ""}},
       "a/b",
       "<unset>\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A tree of its own for each case, so that the search cannot meet a file left by an earlier
    // one.
    auto root = "case" + std::to_string(i) + "/";
    for (const auto& [name, text] : cases[i].files) write(root + name, text);
    fs::create_directories(m_dir / (root + cases[i].cwd));
    // Through cli(), because the third case warns on standard error and out() would fail on that.
    EXPECT_EQ(cli({"config", "get", "pact.data-home"}, {}, m_dir / (root + cases[i].cwd)).out,
              cases[i].expected)
        << "case " << i;
  }
  // Uses the tree left by the third case above, so its place in the list matters. Asking for the
  // local source alone turns the skipped file into a failure: the warning from loading comes
  // first, then the error of the source, with status 1.
  auto result = cli({"config", "list", "--local"}, {}, m_dir / "case2/a/b");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            skipped("local configuration at " + (m_dir / "case2/a/b/pact.toml").string(),
                    "Is a directory") +
                errors({"Is a directory"}));
}

TEST_F(ConfigCli, TheUserFileFollowsXdgConfigHomeWhenAbsolute) {
  if (k_windows)
    GTEST_SKIP() << "XDG_CONFIG_HOME is not read on Windows: the user folder is APPDATA";
  write_user("[pact]\ndata-home = \"home\"\n");
  write("xdg/pact/config.toml", "[pact]\ndata-home = \"xdg\"\n");
  EXPECT_EQ(out({"config", "get", "--user", "pact.data-home"},
                {{"XDG_CONFIG_HOME", (m_dir / "xdg").string()}}),
            "xdg\n");
  // A relative value is ignored, as the XDG rules ask, and the folder below HOME is used instead.
  EXPECT_EQ(out({"config", "get", "--user", "pact.data-home"}, {{"XDG_CONFIG_HOME", "xdg"}}),
            "home\n");
}

TEST_F(ConfigCli, BrokerAuthLayersKeyByKey) {
  struct Case {
    std::string user;
    std::string local;
    Env env;
    std::string expected;  // the auth table in JSON
  };
  // A nearer layer adds to the credentials below it, but a password and a token do not stay
  // together. The first case keeps username u beside the local password; in the second the local
  // password removes the user's token, and in the fourth the token variable removes both username
  // and password. An empty local table, or a username variable alone, leaves the token in place.
  for (const auto& c : std::vector<Case>{
           {"username = \"u\"\npassword = \"p\"",
            "auth = { password = \"p2\" }",
            {},
            R"({"password":"********","username":"u"})"},
           {"token = \"t\"", "auth = { password = \"p2\" }", {}, R"({"password":"********"})"},
           {"token = \"t\"", "auth = {}", {}, R"({"token":"********"})"},
           {"username = \"u\"\npassword = \"p\"",
            "",
            {{"PACT_BROKER_TOKEN", "env"}},
            R"({"token":"********"})"},
           {"token = \"t\"", "", {{"PACT_BROKER_USERNAME", "eu"}}, R"({"token":"********"})"},
       }) {
    write_user("[broker.auth]\n" + c.user + "\n");
    write_local("[broker]\n" + c.local + "\n");
    auto text = out({"config", "get", "broker.auth", "--format", "json"}, c.env);
    // Since values are masked, the test sees which keys survive, not whose password won.
    EXPECT_EQ(compact(text), R"({"broker":{"auth":)" + c.expected + "}}")
        << c.user << " / " << c.local;
  }
}

TEST_F(ConfigCli, TemplatePathsResolveBesideTheFileAndTheirFailureDropsTheFile) {
  // tpl.ts does not exist yet, and the whole file is dropped for it: even the URL, which has
  // nothing to do with the template, becomes unset. Writing tpl.ts below makes the same file
  // usable without a change to it.
  write_user("[broker]\nbase-url = \"https://user\"\n[corvane.ai]\ntemplate-path = \"tpl.ts\"\n");
  // Beside the user file, not in the current directory.
  EXPECT_EQ(cli({"config", "get", "broker.base-url"}).out, "<unset>\n");
  write("home/.config/pact/tpl.ts", "test()");
  EXPECT_EQ(out({"config", "get", "broker.base-url"}), "https://user\n");

  write_user(
      "[broker]\nbase-url = \"https://user\"\n[corvane.ai]\nadditional-instructions-path = "
      "\"gone.txt\"\n");
  // The relative name is expected as a full path below the user file's folder, followed by the
  // system's own reason.
  const auto reason = "Failed to read additional instructions file " +
                      (user_file().parent_path() / "gone.txt").string() +
                      ": No such file or directory";
  auto warning = skipped("user configuration at " + user_file().string(), reason);
  // The layered lookup goes on without the file and only warns; the same lookup with --user has no
  // other source to turn to, so it repeats the reason as an error and exits with 1.
  auto result = cli({"config", "get", "broker.base-url"});
  EXPECT_EQ(result.out, "<unset>\n");
  EXPECT_EQ(result.err, warning);
  result = cli({"config", "get", "--user", "broker.base-url"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, warning + errors({reason}));
}

TEST_F(ConfigCli, GetPrintsOneValueInEveryFormat) {
  write_local(
      "[broker]\nbase-url = \"https://l\"\nauth = { token = \"secret\" }\n[pact]\n"
      "do-not-track = true\n");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // A token is masked inside a table and printed in full when its own key is asked for. A key that
  // leads nowhere, even one that goes on below a string, is <unset> with status 0; JSON and TOML
  // nest that word under the key's path like a real value.
  for (const auto& c : std::vector<Case>{
           {{"broker.base-url"}, "https://l\n"},
           {{"broker"}, "{ auth = { token = \"********\" }, base-url = \"https://l\" }\n"},
           {{"broker.auth.token"}, "secret\n"},
           {{"pact.do-not-track"}, "true\n"},
           {{"a.b"}, "<unset>\n"},
           {{"broker.base-url.deeper"}, "<unset>\n"},
           {{"a.b", "--format", "json"}, "{\n  \"a\": {\n    \"b\": \"<unset>\"\n  }\n}\n"},
           {{"--format", "json", "pact.do-not-track"},
            "{\n  \"pact\": {\n    \"do-not-track\": true\n  }\n}\n"},
           {{"broker.auth", "--format", "toml"}, "[broker.auth]\ntoken = \"********\"\n\n"},
           {{"a.b", "--format", "toml"}, "[a]\nb = \"<unset>\"\n\n"},
           {{"--local", "--format=toml", "broker.base-url"},
            "[broker]\nbase-url = \"https://l\"\n\n"},
       }) {
    std::vector<std::string> args = {"config", "get"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(out(args), c.expected) << testing::PrintToString(c.args);
  }
  // The options of config may come before the subcommand too.
  EXPECT_EQ(out({"config", "--format", "json", "--local", "get", "pact.do-not-track"}),
            "{\n  \"pact\": {\n    \"do-not-track\": true\n  }\n}\n");
}

TEST_F(ConfigCli, ListShowsEveryValueWithCredentialsMasked) {
  // The two files hold different kinds of credentials. In the merged list the local token
  // displaces the user's username and password, which appear only when --user asks for that file
  // alone.
  write_user(
      "[broker.auth]\nusername = \"name\"\npassword = \"hidden\"\n[pact]\nplugin-dir = "
      "\"/p\"\n");
  write_local("[broker]\nbase-url = \"https://l\"\n[broker.auth]\ntoken = \"secret\"\n");
  const std::string local = "local configuration at " + local_file().string();
  const std::string user = "user configuration at " + user_file().string();
  // As JSON and TOML strings write them (Windows' backslashes escaped).
  const std::string quoted_local = nlohmann::json(local).dump();
  // dump() adds the quotes and the escapes, so these strings stand in the expected text without
  // quotes of their own.
  const std::string quoted_user = nlohmann::json(user).dump();
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The human and JSON forms sort by key, while the merged TOML puts pact before broker and
  // corvane. With --show-source a value becomes a table of source and value in JSON and TOML, and
  // a suffix in brackets in the human form. A list limited to one source leaves out the default
  // root path.
  for (const auto& c : std::vector<Case>{
           {{},
            "broker.auth.token: ********\nbroker.base-url: https://l\ncorvane.ai.root-path: "
            "/api/ai/\npact.plugin-dir: /p\n"},
           {{"--format", "json"},
            "{\n  \"broker\": {\n    \"auth\": {\n      \"token\": \"********\"\n    },\n"
            "    \"base-url\": \"https://l\"\n  },\n  \"corvane\": {\n    \"ai\": {\n"
            "      \"root-path\": \"/api/ai/\"\n    }\n  },\n  \"pact\": {\n"
            "    \"plugin-dir\": \"/p\"\n  }\n}\n"},
           {{"--format", "toml"},
            "[pact]\nplugin-dir = \"/p\"\n\n[broker]\nbase-url = \"https://l\"\n\n"
            "[broker.auth]\ntoken = \"********\"\n\n[corvane.ai]\nroot-path = \"/api/ai/\"\n\n"},
           {{"--user"},
            "broker.auth.password: ********\nbroker.auth.username: name\n"
            "pact.plugin-dir: /p\n"},
           {{"--show-source"},
            "broker.auth.token: ******** (" + local + ")\nbroker.base-url: https://l (" + local +
                ")\ncorvane.ai.root-path: /api/ai/ (default configuration)\npact.plugin-dir: /p (" +
                user + ")\n"},
           {{"--show-source", "--user", "--format", "json"},
            "{\n  \"broker\": {\n    \"auth\": {\n      \"password\": {\n        \"source\": " +
                quoted_user +
                ",\n        \"value\": \"********\"\n      },\n      "
                "\"username\": {\n        \"source\": " +
                quoted_user +
                ",\n        \"value\": "
                "\"name\"\n      }\n    }\n  },\n  \"pact\": {\n    \"plugin-dir\": {\n      "
                "\"source\": " +
                quoted_user + ",\n      \"value\": \"/p\"\n    }\n  }\n}\n"},
           {{"--show-source", "--local", "--format", "toml"},
            "[broker.auth.token]\nsource = " + quoted_local +
                "\nvalue = \"********\"\n\n"
                "[broker.base-url]\nsource = " +
                quoted_local + "\nvalue = \"https://l\"\n\n"},
       }) {
    std::vector<std::string> args = {"config", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(out(args), c.expected) << testing::PrintToString(c.args);
  }
}

TEST_F(ConfigCli, TheEnvironmentSourceReadsOnlyVariables) {
  // This file is here to be ignored: its URL must not appear in the --env list.
  write_local("[broker]\nbase-url = \"https://l\"\n");
  // With no variable set the three sections are still printed, empty, so a reader of the JSON
  // finds the same top-level keys.
  EXPECT_EQ(out({"config", "list", "--env", "--format", "json"}),
            "{\n  \"broker\": {},\n  \"corvane\": {\n    \"ai\": {}\n  },\n  \"pact\": {}\n}\n");
  struct Case {
    Env env;
    std::string key;
    std::string expected;
  };
  // CORVANE_NATIVE_TLS is read as a word, in either case, whereas PACT_DO_NOT_TRACK gives true
  // even for 0. A password without a username makes no credentials at all. The template path comes
  // back as given, and no t.ts exists for it.
  for (const auto& c : std::vector<Case>{
           {{{"CORVANE_NATIVE_TLS", "YES"}}, "corvane.native-tls", "true\n"},
           {{{"CORVANE_NATIVE_TLS", "off"}}, "corvane.native-tls", "false\n"},
           {{{"PACT_DO_NOT_TRACK", "0"}}, "pact.do-not-track", "true\n"},
           {{{"PACT_BROKER_PASSWORD", "p"}}, "broker.auth", "<unset>\n"},
           {{{"CORVANE_AI_TEMPLATE_PATH", "t.ts"}}, "corvane.ai.template-path", "t.ts\n"},
       }) {
    EXPECT_EQ(out({"config", "get", "--env", c.key}, c.env), c.expected) << c.key;
  }
}

TEST_F(ConfigCli, SetCreatesALocalFileAndThenEditsItInPlace) {
  // No local file exists on the way up, so `set` creates one in the current directory rather than
  // at the project root.
  auto created = m_work / ".pact.toml";
  set({"config", "set", "broker.base-url", "https://one"}, created);
  EXPECT_EQ(read_file(created), "[broker]\nbase-url = \"https://one\"\n");
  if (!k_windows) {
    EXPECT_EQ(mode_of(created), 0600u);  // no POSIX modes on Windows
  }

  // Written by hand with comments, uneven spacing and a single-quoted value, to show below what an
  // edit keeps.
  m_dir.write("project/a/b/.pact.toml",
              "# settings\n[broker]  # the tenant\nbase-url = 'https://one'   # old\n\n[pact]\n");
  // Trusted as it is: each edit below keeps it trusted, without a word.
  out({"config", "trust"});
  set({"config", "set", "broker.base-url", "https://two"}, created);
  set({"config", "set", "pact.do-not-track", "true"}, created);
  // A key outside the key table is written, with a warning.
  set({"config", "set", "pact.misspelt", "kept"}, created,
      "WARN 'pact.misspelt' is not a known configuration key\n");
  // The comments and the three blanks before "# old" survive; the new value is written in double
  // quotes. true goes in bare, as a TOML boolean, and the unknown key's value as a string.
  EXPECT_EQ(read_file(created),
            "# settings\n[broker]  # the tenant\nbase-url = \"https://two\"   # old\n\n[pact]\n"
            "do-not-track = true\nmisspelt = \"kept\"\n");
  EXPECT_EQ(out({"config", "get", "pact.do-not-track"}), "true\n");
}

TEST_F(ConfigCli, SetWritesTheFileItFindsAndKeepsLinksAndModes) {
  if (k_windows) GTEST_SKIP() << "POSIX file modes do not exist on Windows";
  // The local file of a parent directory is the one edited.
  write_local("[pact]\n");
  // Different from the 0600 that new files get, so a file that was created again instead of
  // keeping its mode would show.
  fs::permissions(local_file(), fs::perms(0640));
  // A file the user did not write here nor trust is written, and said to stay untrusted.
  const auto untrusted = "WARN The local configuration at " + local_file().string() +
                         " is not trusted: a broker URL in it that none of your own settings "
                         "names is not used until you run `corvane-ai config trust`\n";
  set({"config", "set", "--local", "pact.data-home", "d"}, local_file(), untrusted);
  EXPECT_EQ(read_file(local_file()), "[pact]\ndata-home = \"d\"\n");
  EXPECT_EQ(mode_of(local_file()), 0640u);
  // Having found a file further up, the command must not leave a second one in the current
  // directory, where it would hide the first.
  EXPECT_FALSE(fs::exists(m_work / ".pact.toml"));

  // A link stays a link; its target gets the change.
  auto target = write("shared/real.toml", "[pact]\n");
  // The link takes the place of the plain file, so the same path now leads to shared/real.toml.
  fs::remove(local_file());
  fs::create_symlink(target, local_file());
  set({"config", "set", "pact.data-home", "e"}, local_file(), untrusted);
  // Replacing the path itself would put a regular file where the link was and leave the target
  // unchanged; both are checked. The path in the message stays the link's.
  EXPECT_TRUE(fs::is_symlink(local_file()));
  EXPECT_EQ(read_file(target), "[pact]\ndata-home = \"e\"\n");

  // The user file and its folders are made on demand; quiet prints nothing.
  EXPECT_EQ(out({"-q", "config", "set", "--user", "corvane.native-tls", "false"}), "");
  EXPECT_EQ(read_file(user_file()), "[corvane]\nnative-tls = false\n");
  EXPECT_EQ(mode_of(user_file()), 0600u);
  // -q silences even the value that `get` was asked for, and the status is still 0.
  EXPECT_EQ(out({"-q", "config", "get", "corvane.native-tls"}), "");
  set({"config", "--user", "set", "broker.auth.token", "t"}, user_file());
  set({"config", "set", "broker.auth.username", "u", "--user"}, user_file());
  // A key in a new table gets its header after a blank line, and the next one joins it under the
  // same header. --user was given before the subcommand in one call and last in the other.
  EXPECT_EQ(read_file(user_file()),
            "[corvane]\nnative-tls = false\n\n[broker.auth]\ntoken = \"t\"\nusername = \"u\"\n");

  auto explicit_file = write("explicit.toml", "");
  set({"--config-file", explicit_file.string(), "config", "set", "--explicit", "k", "v"},
      explicit_file, "WARN 'k' is not a known configuration key\n");
  EXPECT_EQ(read_file(explicit_file), "k = \"v\"\n");
}

TEST_F(ConfigCli, SetFailuresLeaveTheFileAsItWas) {
  // The comment is part of the text so that even a rewrite with the same values would be noticed.
  const std::string text = "# keep\n[broker]\nbase-url = \"u\"\n";
  write_local(text);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;
  };
  // base-url holds a string, so nothing can be put below it. The files are stricter than the
  // variables: yes and 1 are refused here, though CORVANE_NATIVE_TLS accepts YES. The credit limit
  // stops at 9223372036854775807, the largest signed 64-bit number, so one more is an error. The
  // last two cases name a source that cannot be written or was not given.
  for (const auto& c : std::vector<Case>{
           {{"broker.base-url.x", "v"}, {"key must be a table"}},
           {{"corvane.native-tls", "yes"},
            {"Invalid value 'yes' for corvane.native-tls: expected true or false"}},
           {{"pact.do-not-track", "1"},
            {"Invalid value '1' for pact.do-not-track: expected true or false"}},
           {{"corvane.ai.max-credits", "ten"},
            {"Invalid value 'ten' for corvane.ai.max-credits: expected a whole number from 0 to "
             "9223372036854775807"}},
           {{"corvane.ai.max-credits", "-1"},
            {"Invalid value '-1' for corvane.ai.max-credits: expected a whole number from 0 to "
             "9223372036854775807"}},
           {{"corvane.ai.max-credits", "9223372036854775808"},
            {"Invalid value '9223372036854775808' for corvane.ai.max-credits: expected a whole "
             "number from 0 to 9223372036854775807"}},
           {{"--env", "k", "v"},
            {"Cannot update environment variables. This is a read-only source."}},
           {{"--explicit", "k", "v"}, {"Explicit config not found"}},
       }) {
    std::vector<std::string> args = {"config", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = cli(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, errors(c.errors)) << testing::PrintToString(c.args);
    // Read back after each refusal, so a change is reported with the case that made it.
    EXPECT_EQ(read_file(local_file()), text);
  }

  // The same parse error is expected twice: once as the warning when the configuration is loaded,
  // once as the error when `set` reads the file to edit it.
  write_local("[broker\nbase-url = 1\n");
  auto result = cli({"config", "set", "k", "v"});
  EXPECT_EQ(result.err,
            skipped("local configuration at " + local_file().string(),
                    "Error while parsing table header: expected ']', saw '\\n' (line 1, "
                    "column 8)") +
                errors({"Failed to read configuration file: " + local_file().string(),
                        "Error while parsing table header: expected ']', saw '\\n' (line 1, "
                        "column 8)"}));
  EXPECT_EQ(read_file(local_file()), "[broker\nbase-url = 1\n");
}

TEST_F(ConfigCli, SetReportsFilesItCannotCreateOrOpen) {
  if (k_windows)
    GTEST_SKIP() << "it names the user folder through XDG_CONFIG_HOME, which Windows does not read";
  // A plain file where a folder is expected: creating `pact` below it fails for any user, root
  // included, which a test by permissions would not.
  auto not_a_dir = write("plain-file", "");
  auto result =
      cli({"config", "set", "--user", "k", "v"}, {{"XDG_CONFIG_HOME", not_a_dir.string()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, errors({"Failed to create parent directory for configuration file: " +
                                    (not_a_dir / "pact").string(),
                                "Not a directory"}));

  fs::create_directories(user_file().parent_path());
  // The link's target lies in a folder that does not exist. Loading says nothing of it, as for a
  // missing file; the creation then fails, and the message names the link, not its target.
  fs::create_symlink(m_dir / "nowhere/config.toml", user_file());
  result = cli({"config", "set", "--user", "k", "v"});
  EXPECT_EQ(result.err, errors({"Failed to create configuration file: " + user_file().string(),
                                "No such file or directory"}));

  // A directory is refused twice with different words: loading reports the system's reason, and
  // `set` its own check of the file type.
  result = cli({"--config-file", m_home.string(), "config", "set", "--explicit", "k", "v"});
  EXPECT_EQ(result.err, skipped("explicit configuration at " + m_home.string(), "Is a directory") +
                            errors({"Failed to open configuration file: " + m_home.string(),
                                    "not a regular file"}));
}

TEST_F(ConfigCli, LookupsOfAMissingSourceFail) {
  // The duplicate key makes this file unreadable, but the first three lookups do not meet it, as
  // they run above the project.
  write_local("[broker]\nbase-url = 'u'\nbase-url = 'v'\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {{"get", "--local", "k"}, "Local config not found"},
           {{"list", "--user"}, "User config not found"},
           {{"get", "--explicit", "k"}, "Explicit config not found"},
       }) {
    std::vector<std::string> args = {"config"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // In the temporary directory itself, one level above the local file: the search only climbs,
    // so it finds none.
    auto result = cli(args, {}, m_dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, errors({c.error})) << c.error;
  }
  // A broken file fails its own source, unwrapped, but not the layering.
  const auto reason =
      "Error while parsing key-value pair: cannot redefine existing string 'base-url' (line 3, "
      "column 12)";
  // From here on the runs start in m_work and do find the file. Asked for by --local it is an
  // error; in the layered lookup it is only a warning and the key is unset.
  auto warning = skipped("local configuration at " + local_file().string(), reason);
  auto result = cli({"config", "list", "--local"});
  EXPECT_EQ(result.err, warning + errors({reason}));
  result = cli({"config", "get", "broker.base-url"});
  EXPECT_EQ(result.out, "<unset>\n");
  EXPECT_EQ(result.err, warning);
}

TEST_F(ConfigCli, CommandLineOfConfig) {
  // Status 2 marks a command line that could not be understood, apart from the 1 of a command that
  // ran and failed.
  auto result = cli({"config", "--env", "--local", "list"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("the argument '--env' cannot be used with '--local'"),
            std::string::npos);
  result = cli({"config", "get"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("<KEY>"), std::string::npos);
  result = cli({"config", "list", "--format", "yaml"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("[possible values: human, json, toml]"), std::string::npos);
  result = cli({"config"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("'corvane-ai config' requires a subcommand"), std::string::npos);
  // TOML files hold UTF-8 only: other bytes are refused before anything is
  // written (Windows' UTF-16 arguments cannot carry them).
  if (!k_windows) {
    // The byte 0xff occurs in no valid UTF-8 text. It counts as a wrong argument, hence status 2.
    result = cli({"config", "set", "k", "\xff"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("invalid value for '<VALUE>': invalid UTF-8 was detected"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(local_file()));
  }

  // rfind with position 0 can match only at the start, so 0 means the text begins with this
  // prefix. The version is printed although the required key is missing.
  EXPECT_EQ(out({"config", "get", "-V"}).rfind("corvane-ai-config-get 1.", 0), 0u);
  auto help = out({"config", "set", "-h"});
  EXPECT_NE(help.find("Usage: corvane-ai config set [OPTIONS] <KEY> <VALUE>"), std::string::npos);
  EXPECT_NE(help.find("Arguments:\n  <KEY>"), std::string::npos);
  EXPECT_NE(help.find("Shared configuration arguments:\n      --env"), std::string::npos);
  EXPECT_EQ(out({"config", "--help"})
                .rfind("Configuration management\n\nCorvane AI CLI supports two levels", 0),
            0u);
}

TEST_F(ConfigCli, TheNativeTlsVariableTakesTheWordsOfTheCommandLine) {
  // True words and false words alike: the test is about being recognised, not about the value each
  // one gives.
  for (const char* word : {"on", "off", "y", "n", "t", "f", "Yes", "0"}) {
    auto result = cli({"-v", "config", "list"}, {{"CORVANE_NATIVE_TLS", word}});
    EXPECT_EQ(result.status, 0) << word;
    EXPECT_EQ(result.err.find("Unrecognized"), std::string::npos) << word << result.err;
  }
  // Only a word that is really ignored is warned about.
  auto result = cli({"-v", "--native-tls", "config", "list"}, {{"CORVANE_NATIVE_TLS", "maybe"}});
  EXPECT_NE(result.err.find("Unrecognized value for CORVANE_NATIVE_TLS: 'maybe'"),
            std::string::npos)
      << result.err;
}

TEST_F(ConfigCli, MaxCreditsIsAnIntegerInTheFileAndANumberInEveryFormat) {
  write_local("# limits\n[corvane.ai]\ntemplate = 'x'  # t\n");
  // Trusting the file first keeps the warning about an untrusted one out of the `set` below, whose
  // standard error is compared in full.
  out({"config", "trust"});
  set({"config", "set", "corvane.ai.max-credits", "10"}, local_file());
  // The argument "10" is text on the command line, yet it is written without quotes, as a TOML
  // integer; the comments around it stay.
  EXPECT_EQ(read_file(local_file()),
            "# limits\n[corvane.ai]\ntemplate = 'x'  # t\nmax-credits = 10\n");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The number is bare in JSON and TOML as well. TOML lists template before max-credits, the other
  // two forms sort by key.
  for (const auto& c : std::vector<Case>{
           {{"get", "corvane.ai.max-credits"}, "10\n"},
           {{"get", "--format", "json", "corvane.ai.max-credits"},
            "{\n  \"corvane\": {\n    \"ai\": {\n      \"max-credits\": 10\n    }\n  }\n}\n"},
           {{"get", "--format", "toml", "corvane.ai.max-credits"},
            "[corvane.ai]\nmax-credits = 10\n\n"},
           {{"list", "--local"}, "corvane.ai.max-credits: 10\ncorvane.ai.template: x\n"},
           {{"list", "--local", "--format", "json"},
            "{\n  \"corvane\": {\n    \"ai\": {\n      \"max-credits\": 10,\n      "
            "\"template\": \"x\"\n    }\n  }\n}\n"},
           {{"list", "--local", "--format", "toml"},
            "[corvane.ai]\ntemplate = \"x\"\nmax-credits = 10\n\n"},
       }) {
    std::vector<std::string> args = {"config"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(out(args), c.expected) << testing::PrintToString(c.args);
  }

  // The variable wins over the file; a value that is not a whole number is
  // warned about and leaves the file's.
  EXPECT_EQ(out({"config", "get", "corvane.ai.max-credits"}, {{"CORVANE_AI_MAX_CREDITS", "3"}}),
            "3\n");
  // -v and cli() because a warning is expected; the file's 10 is the answer, as the unusable
  // variable does not count as a value.
  auto bad =
      cli({"-v", "config", "get", "corvane.ai.max-credits"}, {{"CORVANE_AI_MAX_CREDITS", "lots"}});
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.out, "10\n");
  EXPECT_NE(bad.err.find("Unrecognized value for CORVANE_AI_MAX_CREDITS: 'lots'"),
            std::string::npos)
      << bad.err;

  // A number written as text is refused as other values of the wrong type are.
  write_local("[corvane.ai]\nmax-credits = \"10\"\n");
  auto text = cli({"config", "get", "corvane.ai.max-credits"});
  EXPECT_EQ(text.out, "<unset>\n");
  EXPECT_EQ(text.err, skipped("local configuration at " + local_file().string(),
                              "Error while reading 'corvane.ai.max-credits': expected a whole "
                              "number (0 or more), saw string (line 2, column 15)"));
}

TEST_F(ConfigCli, AFileThatCannotBeUsedIsWarnedAboutOnceWithoutVerbose) {
  write_user("[broker\n");
  auto result = cli({"config", "list"});
  EXPECT_EQ(result.status, 0);
  const std::string prefix = "WARN Error processing user configuration at " + user_file().string();
  EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
  // Starts searching behind the first warning, so a match would be a second one. The count of line
  // ends then rules out other lines, such as a hint.
  EXPECT_EQ(result.err.find("Error processing", prefix.size()), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  // Named on the command line and missing: warned. Named by the variable: silent.
  fs::remove(user_file());
  // The broken user file had to be removed first: a missing explicit file lets the user file
  // apply, and its own warning would be printed as well.
  auto missing = m_dir / "missing.toml";
  result = cli({"--config-file", missing.string(), "config", "list"});
  EXPECT_EQ(result.err, "WARN Configuration file not found: " + missing.string() + "\n");
  EXPECT_EQ(cli({"config", "list"}, {{"PACT_CONFIG_FILE", missing.string()}}).err, "");
}

TEST_F(ConfigCli, SetWithoutASourceWritesTheExplicitFileWhenThereIsOne) {
  // Holds another value for the same key, so the last checks can tell that the local file was
  // neither read nor changed while an explicit one was named.
  write_local("[pact]\nplugin-dir = \"/l\"\n");
  auto explicit_file = write("explicit.toml", "");
  set({"--config-file", explicit_file.string(), "config", "set", "pact.plugin-dir", "/e"},
      explicit_file);
  // The value was written through the option and is read back through the variable; the `set`
  // after it uses the variable for writing.
  EXPECT_EQ(
      out({"config", "get", "pact.plugin-dir"}, {{"PACT_CONFIG_FILE", explicit_file.string()}}),
      "/e\n");
  set({"config", "set", "broker.base-url", "https://e"}, explicit_file, "",
      {{"PACT_CONFIG_FILE", explicit_file.string()}});
  EXPECT_EQ(out({"--config-file", explicit_file.string(), "config", "get", "broker.base-url"}),
            "https://e\n");
  // The local file still has its own plugin-dir and did not get the URL, so both edits went to the
  // explicit file alone.
  EXPECT_EQ(out({"config", "--local", "get", "pact.plugin-dir"}), "/l\n");
  EXPECT_EQ(out({"config", "--local", "get", "broker.base-url"}), "<unset>\n");
  // No explicit file: the local file, as before; one the user had not
  // trusted stays so, and the run says it.
  set({"config", "set", "broker.base-url", "https://l"}, local_file(),
      "WARN The local configuration at " + local_file().string() +
          " is not trusted: a broker URL in it that none of your own settings names is not used "
          "until you run `corvane-ai config trust`\n");
  EXPECT_EQ(out({"config", "--local", "get", "broker.base-url"}), "https://l\n");
}

TEST_F(ConfigCli, SetRefusesWhatIsNotARegularFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs and no /dev/null on Windows";
#else
  auto fifo = m_dir / "fifo";
  // Fatal, for without the FIFO the loop would only test a missing file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {fs::path("/dev/null"), fifo}) {
    // Each path is named once by the option and once by the variable. An empty Env marks the round
    // for the option, which is then put in front of the command.
    for (const Env& env : {Env{}, Env{{"PACT_CONFIG_FILE", path.string()}}}) {
      std::vector<std::string> args = {"config", "set", "k", "v"};
      // Inserted at the front because it is a global option that belongs before `config`.
      if (env.empty()) args.insert(args.begin(), {"--config-file", path.string()});
      // Opening a FIFO for reading waits for a writer, and there is none here: a command that
      // opened the path before looking at its type would hang.
      auto result = cli(args, env);
      EXPECT_EQ(result.status, 1);
      // Skipped when the configuration is loaded, then refused.
      EXPECT_EQ(result.err,
                skipped("explicit configuration at " + path.string(), "not a regular file") +
                    errors({"Failed to open configuration file: " + path.string(),
                            "not a regular file"}));
    }
  }
  // Both must still be what they were. An edit that replaces the path with a new file would turn
  // them into regular files.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
}

// A clone's local file naming its Git credentials or a FIFO: the file is
// skipped with the reason, and no command waits on the FIFO.
TEST_F(ConfigCli, ALocalFileNamingGitFilesOrAFifoIsSkipped) {
  // The system and global Git settings are shut out, so the repository does not depend on the
  // machine that runs the test.
  auto git = run_git({"init", "-q"},
                     {.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}},
                      .cwd = m_project});
  ASSERT_EQ(git.status, 0) << git.err;
  // Takes the place of the file that `git init` made. It exists and can be read, so only the rule
  // about Git's files can be the reason for refusing it.
  write("project/.git/config", "[http]\n\textraheader = Authorization: Basic c2VjcmV0\n");
  struct Case {
    std::string key;
    std::string value;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"template-path", ".git/config",
       "inside a Git directory of " + shown_path(local_file()) +
           "; a local configuration file may never name Git's own files"},
  };
#ifndef _WIN32
  // Beside the local file, where the relative name "notes" is looked up.
  ASSERT_EQ(mkfifo((m_project / "notes").c_str(), 0600), 0);
  cases.push_back({"additional-instructions-path", "notes", "which is not a regular file"});
#endif
  for (const auto& c : cases) {
    // The URL is there to be lost: the output below has only the default root path, so the bad
    // path costs the file all its settings.
    write_local("[broker]\nbase-url = \"https://local\"\n[corvane.ai]\n" + c.key + " = \"" +
                c.value + "\"\n");
    auto result = cli({"config", "list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "corvane.ai.root-path: /api/ai/\n");
    EXPECT_EQ(result.err,
              skipped("local configuration at " + local_file().string(),
                      "corvane.ai." + c.key + " names " + shown_path(c.value) + ", " + c.reason));
  }
}

TEST_F(ConfigCli, GetMasksCredentialsInsideTables) {
  write_user("[broker.auth]\nusername = \"name\"\npassword = \"hidden\"\n");
  write_local("[broker]\nbase-url = \"https://l\"\n[broker.auth]\ntoken = \"secret\"\n");
  // The user's username is missing too, because the local token replaced the user's way of signing
  // in and not just one key.
  EXPECT_EQ(out({"config", "get", "broker"}),
            "{ auth = { token = \"********\" }, base-url = \"https://l\" }\n");
  EXPECT_EQ(out({"config", "get", "broker.auth"}), "{ token = \"********\" }\n");
  EXPECT_EQ(out({"config", "--user", "--format", "json", "get", "broker.auth"}),
            "{\n  \"broker\": {\n    \"auth\": {\n      \"password\": \"********\",\n"
            "      \"username\": \"name\"\n    }\n  }\n}\n");
  // The full key is an explicit request for the secret, so it is printed as it is, from the merged
  // layers or from one source.
  EXPECT_EQ(out({"config", "get", "broker.auth.token"}), "secret\n");
  EXPECT_EQ(out({"config", "--user", "get", "broker.auth.password"}), "hidden\n");
}

TEST_F(ConfigCli, AFileThatCannotBeReadIsNamed) {
  // A lone 0xff byte, which no UTF-8 text contains; the reason comes first as the warning of
  // loading and again as the error of `set`.
  write_local("bad = \"\xff\"\n");
  auto result = cli({"config", "set", "k", "v"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, skipped("local configuration at " + local_file().string(),
                                "stream did not contain valid UTF-8") +
                            errors({"Failed to read configuration file: " + local_file().string(),
                                    "stream did not contain valid UTF-8"}));
}

// Writers of one file take turns around read, edit and replace: two changes
// made at the same moment both land, and nothing is left beside the file.
TEST_F(ConfigCli, ConcurrentSetsOfDifferentKeysBothLand) {
  // A lost update depends on timing, so one round could pass by luck. The number of the round is
  // part of both values, and the file is written afresh, so nothing from an earlier round can
  // satisfy the checks.
  for (int round = 0; round < 50; ++round) {
    write_local("# shared\n[broker]\nbase-url = \"u\"\n");
    RunResult first;
    RunResult second;
    // Two separate processes edit the file at about the same time. If both read the original text
    // before either replaced it, the later one would drop the key of the earlier.
    std::thread other([&] {
      first = cli({"config", "set", "pact.data-home", "d" + std::to_string(round)});
    });
    second = cli({"config", "set", "broker.auth.token", "t" + std::to_string(round)});
    // Must come before the assertions: `first` is written by the thread, and a fatal assertion
    // that left the loop with the thread unjoined would end the whole program.
    other.join();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    auto text = read_file(local_file());
    ASSERT_NE(text.find("data-home = \"d" + std::to_string(round) + "\""), std::string::npos)
        << "round " << round << ":\n"
        << text;
    ASSERT_NE(text.find("token = \"t" + std::to_string(round) + "\""), std::string::npos)
        << "round " << round << ":\n"
        << text;
    // The complete list of names is compared, so a lock or temporary file left beside the
    // configuration fails the test. It is sorted because directory_iterator gives no fixed order;
    // "a" is the folder that holds m_work.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_project))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{".pact.toml", "a"}));
  }
}

}  // namespace
}  // namespace corvane_ai::test
