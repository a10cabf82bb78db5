/*
 * Checks how configuration is read from TOML text, from files and from environment variables, how
 * two configurations are merged, how one is written back as TOML, and how a file is recorded under
 * trust. Many tests are tables: a local `Case` holds an input and its expected result, a loop runs
 * the rows, and the text streamed after an expectation names the row that failed. Failures are
 * compared as whole messages through `error_of`, which gives "<no error>" when nothing is thrown,
 * so rewording a message means changing it here too. Files live under a `TempDir`, and variables
 * are passed in through `Environment::of`.
 */
#include "config/config.hpp"

#include <cctype>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/keys.hpp"
#include "config/to_toml.hpp"
#include "config/trust.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"
#include "support/cwd.hpp"
#include "support/errors.hpp"
#include "support/git.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"
#include "system/paths.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::config {
namespace {

using test::TempDir;
using Token = BrokerAuth::Token;
using Credentials = BrokerAuth::UsernamePassword;

using test::error_of;

// Unknown names are tried at four depths: a root key, a whole table, a key inside a known table
// (`other`) and a key inside the inline auth table (`realm`). None may cause an error or disturb
// its neighbours.
TEST(ConfigParse, ReadsEveryKeyAndIgnoresUnknownOnes) {
  auto config = parse_config(R"(
unknown = 1
[extra]
x = "y"
[pact]
plugin-dir = "/plugins"
data-home = "data"
do-not-track = true
other = 3
[broker]
base-url = "https://t.example"
auth = { username = "u", password = "p", realm = "r" }
[corvane]
native-tls = false
[corvane.ai]
root-path = "/r/"
template = "inline"
template-path = "t.ts"
additional-instructions = "be brief"
additional-instructions-path = "i.txt"
max-credits = 250
)");
  // The expected structs are filled by position, so swapping two members of the same type, such as
  // the plugin and data directories, would still compile and only show up as a failure here.
  EXPECT_EQ(config.pact, (Pact{"/plugins", "data", true}));
  EXPECT_EQ(config.broker, (Broker{"https://t.example", BrokerAuth{Credentials{"u", "p"}}}));
  ASSERT_TRUE(config.corvane);
  EXPECT_EQ(config.corvane->native_tls, false);
  // The two trailing empty members are the resolved template and instructions. Parsing text alone
  // opens no files, so they stay unset although both paths and both inline texts are given.
  EXPECT_EQ(config.corvane->ai, (CorvaneAi{"/r/", "inline", "t.ts", "be brief", "i.txt", 250,
                                           std::nullopt, std::nullopt}));
  // Bare text carries no origin; the caller that knows where it came from has to set the source.
  EXPECT_EQ(config.source.kind, Source::Kind::Unknown);
}

// A textual `token` decides for the token variant even when a username stands beside it. Anything
// else that fits becomes a username/password pair with the missing halves unset, so `{}` gives an
// empty pair rather than no auth at all.
TEST(ConfigParse, TellsBrokerAuthVariantsApartByTheirKeys) {
  struct Case {
    std::string auth;
    std::optional<BrokerAuth> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"{ token = \"t\", username = \"u\" }", BrokerAuth{Token{"t"}}},
           {"{ password = \"p\" }", BrokerAuth{Credentials{std::nullopt, "p"}}},
           {"{}", BrokerAuth{Credentials{}}},
           // A token that is not text makes the table a username/password one.
           {"{ token = 1, username = \"u\" }", BrokerAuth{Credentials{"u", std::nullopt}}},
       }) {
    auto config = parse_config("[broker]\nauth = " + c.auth + "\n");
    EXPECT_EQ(config.broker->auth, c.expected) << c.auth;
  }
  // The header form `[broker.auth]` must give the same result as the inline table used in the rows
  // above.
  auto sub_table = parse_config("[broker.auth]\ntoken = \"t\"\n");
  EXPECT_EQ(sub_table.broker->auth, BrokerAuth{Token{"t"}});
}

// Positions count from 1 and point at the value, not the key: `do-not-track = ` takes 15
// characters, so its value is at column 16. A negative count has the right type, so its message
// shows the number -1 where the other rows show a type name.
TEST(ConfigParse, RejectsValuesOfTheWrongType) {
  // Auth errors carry neither key nor position, because no single variant can be blamed. Note that
  // `{ username = 1 }` fails, while a numeric token beside a textual username is accepted in the
  // test above.
  const std::string mismatch = "data did not match any variant of untagged enum BrokerAuth";
  struct Case {
    std::string text;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"[pact]\ndo-not-track = \"yes\"",
            "Error while reading 'pact.do-not-track': expected a boolean, saw string (line 2, "
            "column 16)"},
           {"pact = 1",
            "Error while reading 'pact': expected a table, saw integer (line 1, column 8)"},
           {"[broker]\nbase-url = 1",
            "Error while reading 'broker.base-url': expected a string, saw integer (line 2, column "
            "12)"},
           {"[corvane]\nai = []",
            "Error while reading 'corvane.ai': expected a table, saw array (line 2, column 6)"},
           {"[corvane.ai]\ntemplate-path = true",
            "Error while reading 'corvane.ai.template-path': expected a string, saw boolean (line "
            "2, column 17)"},
           {"[corvane.ai]\nmax-credits = \"10\"",
            "Error while reading 'corvane.ai.max-credits': expected a whole number (0 or more), "
            "saw string (line 2, column 15)"},
           {"[corvane.ai]\nmax-credits = 2.5",
            "Error while reading 'corvane.ai.max-credits': expected a whole number (0 or more), "
            "saw float (line 2, column 15)"},
           {"[corvane.ai]\nmax-credits = -1",
            "Error while reading 'corvane.ai.max-credits': expected a whole number (0 or more), "
            "saw -1 (line 2, column 15)"},
           {"[broker]\nauth = \"t\"", mismatch},
           {"[broker]\nauth = 3", mismatch},
           {"[broker]\nauth = { username = 1 }", mismatch},
           {"[pact\n",
            "Error while parsing table header: expected ']', saw '\\n' (line 1, column 6)"},
       }) {
    EXPECT_EQ(error_of([&] { parse_config(c.text); }), c.message) << c.text;
  }
}

// Relative paths start from the folder of the configuration file, not from the current directory.
// Where both an inline template and a template path are given, the file supplies the resolved
// body.
TEST(ConfigFile, ResolvesTemplateAndInstructionsAgainstTheFilesDirectory) {
  TempDir dir;
  dir.write("conf/t.ts", "test('x')");
  dir.write("conf/notes.txt", "be kind");
  auto absolute = dir.write("elsewhere/abs.go", "package x");
  auto path = dir.write("conf/pact.toml",
                        "[corvane.ai]\ntemplate = \"inline\"\ntemplate-path = "
                        "\"t.ts\"\nadditional-instructions-path = \"notes.txt\"\n");
  auto config = read_config_file(path);
  const auto& ai = *config.corvane->ai;
  ASSERT_TRUE(ai.resolved_template);
  EXPECT_EQ(ai.resolved_template->body, "test('x')");
  EXPECT_EQ(ai.resolved_template->language, "typescript");
  // The reported filename is the canonical path, so the expectation goes through `canonical` as
  // well; otherwise it would differ wherever the temporary folder is itself reached through a
  // link.
  EXPECT_EQ(ai.resolved_template->filename, std::filesystem::canonical(dir / "conf/t.ts").string());
  EXPECT_EQ(ai.template_, "inline");  // still shown as written
  EXPECT_EQ(ai.resolved_additional_instructions, "be kind");

  // A literal string: a Windows path's backslashes are no escapes there.
  dir.write("conf/pact.toml", "[corvane.ai]\ntemplate-path = '" + absolute.string() +
                                  "'\nadditional-instructions = \"inline notes\"\n");
  auto other = read_config_file(path);
  // The absolute path is taken as it is, though it lies outside `conf`. The language follows the
  // extension: `.go` gives "golang", as `.ts` gave "typescript" above.
  EXPECT_EQ(other.corvane->ai->resolved_template->language, "golang");
  EXPECT_EQ(other.corvane->ai->resolved_additional_instructions, "inline notes");

  // Without a path there is no file to take a name or language from, so the resolved template
  // holds the inline body alone.
  dir.write("conf/pact.toml", "[corvane.ai]\ntemplate = \"inline\"\n");
  EXPECT_EQ(read_config_file(path).corvane->ai->resolved_template,
            (types::FileInput{std::nullopt, "inline", std::nullopt}));
}

// A bare name has an empty parent path. Joining it must leave `t.kt` relative, and the filename is
// then reported just so, not as the canonical path seen in the previous test.
TEST(ConfigFile, BareFileNameResolvesAgainstTheCurrentDirectory) {
  TempDir dir;
  dir.write("t.kt", "fun x()");
  dir.write("pact.toml", "[corvane.ai]\ntemplate-path = \"t.kt\"\n");
  // The lambda ends the life of `cwd` before the expectation runs and before `dir` is destroyed,
  // so the process is not left standing in a folder that is being removed.
  auto config = [&] {
    test::ScopedCwd cwd(dir.path());
    return read_config_file("pact.toml");
  }();
  EXPECT_EQ(config.corvane->ai->resolved_template->filename, "t.kt");
}

// One missing file throws, so the valid broker table in the same text is lost too. With both files
// missing the template is the one reported, which fixes the order in which they are read.
TEST(ConfigFile, AMissingTemplateOrInstructionsFileFailsTheWholeRead) {
  TempDir dir;
  auto path = dir.write("pact.toml",
                        "[broker]\nbase-url = \"u\"\n[corvane.ai]\ntemplate-path = \"missing.ts\"\n"
                        "additional-instructions-path = \"missing.txt\"\n");
  EXPECT_EQ(error_of([&] { read_config_file(path); }), "Failed to read template file " +
                                                           (dir / "missing.ts").string() +
                                                           ": No such file or directory");
  // Only with the template path gone does the read get as far as the instructions file.
  dir.write("pact.toml", "[corvane.ai]\nadditional-instructions-path = \"missing.txt\"\n");
  EXPECT_EQ(error_of([&] { read_config_file(path); }),
            "Failed to read additional instructions file " + (dir / "missing.txt").string() +
                ": No such file or directory");
  // When the configuration file itself cannot be read, the message is the bare system reason
  // without a path.
  EXPECT_EQ(error_of([&] { read_config_file(dir / "absent.toml"); }), "No such file or directory");
  EXPECT_EQ(error_of([&] { read_config_file(dir.path()); }), "Is a directory");
}

// A local file comes with whatever folder the command runs in: the files it
// names, which are sent with every request, must be its folder's own.
// The path in capitals, with forward slashes.
std::string upper_case(const std::filesystem::path& path) {
  auto text = path.generic_string();
  // `toupper` is undefined for negative values, which a plain `char` above 127 can have, hence the
  // cast to unsigned first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each row is read twice: with `FileReach::ItsFolder`, where the limit applies, and with the
// default reach, where the same value must load. What counts is where the path ends up, not how it
// is spelled: `sub/../sub/t.ts` comes back into the folder and passes, while `../secret/id_key`
// leaves it.
TEST(ConfigFile, ALocalFileNamesOnlyFilesOfItsOwnFolder) {
  TempDir dir;
  dir.write("repo/t.ts", "inside");
  dir.write("repo/sub/t.ts", "below");
  auto secret = dir.write("secret/id_key", "private");
  auto path = dir.path() / "repo/.pact.toml";
  struct Case {
    std::string key;
    std::string value;
    // True when the named file lies in `repo` or below once dots and links are followed.
    bool inside;
  };
  std::vector<Case> cases = {
      {"template-path", "t.ts", true},
      {"template-path", "sub/../sub/t.ts", true},
      {"template-path", (dir.path() / "repo/t.ts").generic_string(), true},
      {"template-path", secret.generic_string(), false},
      {"template-path", "../secret/id_key", false},
      {"additional-instructions-path", "../secret/id_key", false},
  };
  // Windows reads names without regard to case.
  if (test::k_windows)
    cases.push_back({"template-path", upper_case(dir.path() / "repo/t.ts"), true});
  if (!test::k_windows) {  // Wine makes no symbolic links to files
    // The link sits inside `repo` but leads to the file in `secret`, so a check of the written
    // path alone would let it through.
    std::filesystem::create_symlink(secret, dir.path() / "repo/innocent.ts");
    cases.push_back({"template-path", "innocent.ts", false});
  }
  for (const auto& c : cases) {
    dir.write("repo/.pact.toml", "[corvane.ai]\n" + c.key + " = '" + c.value + "'\n");
    auto error = error_of([&] { read_config_file(path, FileReach::ItsFolder); });
    if (c.inside) {
      EXPECT_EQ(error, "<no error>") << c.value;
    } else {
      // The message quotes the value as written, not what it resolves to: for the link it says
      // `innocent.ts` and does not reveal the target.
      EXPECT_EQ(error, "corvane.ai." + c.key + " names " +
                           system::display_path(system::path_from_utf8(c.value)) +
                           ", outside the folder of " + system::display_path(path) +
                           "; a local configuration file may only name files in its own folder "
                           "or below")
          << c.value;
    }
    // The user's own files may name any file.
    EXPECT_EQ(error_of([&] { read_config_file(path); }), "<no error>") << c.value;
  }
}

// A clone's Git directory holds its remotes, their credentials and extra
// headers: a local file never sends them, wherever a .git file puts them.
TEST(ConfigFile, ALocalFileNeverNamesGitsOwnFiles) {
  TempDir dir;
  // Shutting out the system and global Git settings keeps the machine's own configuration from
  // changing what `init` creates.
  auto git = [&](const std::string& folder, std::vector<std::string> args) {
    auto result = test::run_git(
        std::move(args), {.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}},
                          .cwd = dir / folder});
    // `ASSERT_EQ` leaves only this lambda, so after a failed Git command the test is marked as
    // failed but goes on.
    ASSERT_EQ(result.status, 0) << result.err;
  };
  dir.write("repo/t.ts", "kept");
  dir.write("repo/.github/t.ts", "kept");
  dir.write("repo/sub/t.ts", "kept");
  git("repo", {"init", "-q"});
  struct Case {
    std::string folder;
    std::string value;
    bool refused;
  };
  // `.github/t.ts` must load although its folder name begins with `.git`, so names have to be
  // compared whole. The rows with `..` pass through another folder first and still end inside the
  // Git directory.
  std::vector<Case> cases = {
      {"repo", "t.ts", false},
      {"repo", ".github/t.ts", false},
      {"repo", ".git/config", true},
      {"repo", "sub/../.git/config", true},
      {"repo", ".git/hooks/../HEAD", true},
      {"repo", (dir.path() / "repo/.git/config").generic_string(), true},
  };
  if (test::k_windows) {  // where .GIT is .git
    cases.insert(cases.end(), {{"repo", ".GIT/config", true},
                               {"repo", upper_case(dir.path() / "repo/.git/config"), true}});
  } else {  // Wine makes no symbolic links to files and no separate Git folder
    // The link's own name and folder are harmless; only its target lies in the Git directory.
    std::filesystem::create_symlink(dir.path() / "repo/.git/config", dir.path() / "repo/conf.ts");
    cases.push_back({"repo", "conf.ts", true});
    // The Git directory under another name, which only the .git file tells.
    dir.write("split/t.ts", "kept");
    // Git runs in `split`, so its directory becomes `split/store`, and `split/.git` is a small
    // file pointing there. `store/config` lies within the folder and has no `.git` in its path, so
    // it is refused only if that pointer file is read. The `dir.write` before this creates
    // `split`, which must exist as the working directory.
    git("split", {"init", "-q", "--separate-git-dir", "store"});
    cases.insert(cases.end(), {{"split", "store/config", true},
                               {"split", "store/objects/../HEAD", true},
                               {"split", "t.ts", false}});
  }
  for (const auto& c : cases) {
    auto path = dir.path() / c.folder / ".pact.toml";
    for (const std::string key : {"template-path", "additional-instructions-path"}) {
      dir.write(c.folder + "/.pact.toml", "[corvane.ai]\n" + key + " = '" + c.value + "'\n");
      auto error = error_of([&] { read_config_file(path, FileReach::ItsFolder); });
      // The wording differs from that of the folder rule, so a row refused for the wrong reason
      // fails as well.
      EXPECT_EQ(error, c.refused ? "corvane.ai." + key + " names " +
                                       system::display_path(system::path_from_utf8(c.value)) +
                                       ", inside a Git directory of " + system::display_path(path) +
                                       "; a local configuration file may never name Git's own files"
                                 : "<no error>")
          << c.folder << "/" << c.value;
      // The user's own files may name them.
      EXPECT_EQ(error_of([&] { read_config_file(path); }), "<no error>") << c.value;
    }
  }
}

// A FIFO or device would block every command that reads the configuration,
// and a file without end would be read until memory runs out.
TEST(ConfigFile, NamedFilesAreRegularFilesOfBoundedSize) {
  TempDir dir;
  const auto cap = inputs::k_max_input_file_size;
  // The limit is inclusive: a file of exactly `cap` bytes loads, and one byte more is refused.
  dir.write("repo/full.ts", std::string(cap, 'a'));
  dir.write("repo/over.ts", std::string(cap + 1, 'a'));
  dir.write("repo/sub/t.ts", "x");
  struct Case {
    std::string value;
    std::string problem;  // empty when read
  };
  std::vector<Case> cases = {
      {"full.ts", ""},
      {"over.ts", "which is larger than 10 MiB"},
      {"sub", "which is not a regular file"},
  };
#ifndef _WIN32
  // Opening a FIFO for reading waits for a writer, and there is none here. If the type were
  // checked only after a plain open, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir.path() / "repo/fifo").c_str(), 0600), 0);
  // The relative target is looked up from the link's own folder. The type that counts is that of
  // the FIFO behind the link, not of the link.
  std::filesystem::create_symlink("fifo", dir.path() / "repo/link.ts");
  cases.insert(cases.end(), {{"fifo", "which is not a regular file"},
                             {"link.ts", "which is not a regular file"},
                             {"/dev/zero", "which is not a regular file"}});
#endif
  auto path = dir.path() / "repo/pact.toml";
  for (const auto& c : cases) {
    for (const std::string key : {"template-path", "additional-instructions-path"}) {
      dir.write("repo/pact.toml", "[corvane.ai]\n" + key + " = '" + c.value + "'\n");
      // The user's own files as much as a local one, which keeps to its folder.
      EXPECT_EQ(error_of([&] { read_config_file(path); }),
                c.problem.empty() ? "<no error>"
                                  : "corvane.ai." + key + " names " + c.value + ", " + c.problem)
          << c.value;
      // `/dev/zero` is left out because it lies outside the folder and would meet that rule's
      // message instead. For the other rows both reaches must give the same outcome.
      if (!c.value.starts_with('/')) {
        EXPECT_EQ(error_of([&] { read_config_file(path, FileReach::ItsFolder); }),
                  error_of([&] { read_config_file(path); }))
            << c.value;
      }
    }
  }
}

// A token replaces whatever the target had. A username/password pair is laid over another pair
// half by half, so {u, p} with {none, p2} becomes {u, p2}, but over a token it takes the whole
// place, leaving no username. An empty pair changes nothing.
TEST(ConfigMerge, BrokerAuthRules) {
  const BrokerAuth token{Token{"t"}};
  const BrokerAuth both{Credentials{"u", "p"}};
  const BrokerAuth password_only{Credentials{std::nullopt, "p2"}};
  const BrokerAuth empty{Credentials{}};
  struct Case {
    std::optional<BrokerAuth> target;
    BrokerAuth other;
    std::optional<BrokerAuth> expected;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, token, token},
           {both, token, token},
           {token, both, both},
           {both, password_only, BrokerAuth{Credentials{"u", "p2"}}},
           {token, password_only, password_only},
           {std::nullopt, password_only, password_only},
           {token, empty, token},
           {both, empty, both},
       }) {
    Config target;
    // In rows without target auth there is no broker table at all, so `merge` must create it
    // before the auth can be stored.
    if (c.target) target.broker = Broker{"url", c.target};
    Config other;
    other.broker = Broker{std::nullopt, c.other};
    merge(target, other);
    ASSERT_TRUE(target.broker);
    EXPECT_EQ(target.broker->auth, c.expected);
  }
  // An empty auth must not leave an empty broker table behind in a target that had none.
  Config untouched;
  Config empty_auth;
  empty_auth.broker = Broker{std::nullopt, empty};
  merge(untouched, empty_auth);
  EXPECT_FALSE(untouched.broker);
}

// Unset members of `other` leave the target's values alone, and false counts as set: `progress`
// false is copied, and the target's own false `do_not_track` survives. The source is not merged,
// so the target stays `Default` although `other` is `Local`.
TEST(ConfigMerge, CopiesPresentLeavesOnlyAndCreatesTablesWithTheirDefaults) {
  Config target;
  target.source = Source{Source::Kind::Default, {}};
  target.pact = Pact{"/p", std::nullopt, false};
  target.settings = GlobalSettings{"a.toml", std::nullopt, std::nullopt, OutputLevel::Quiet};

  Config other;
  other.source = Source{Source::Kind::Local, "x"};
  other.pact = Pact{std::nullopt, "/d", std::nullopt};
  other.corvane = Corvane{std::nullopt, CorvaneAi{}};
  other.corvane->ai->template_ = "tpl";
  other.settings = GlobalSettings{std::nullopt, false, std::nullopt, std::nullopt};
  merge(target, other);

  EXPECT_EQ(target.source.kind, Source::Kind::Default);
  EXPECT_EQ(target.pact, (Pact{"/p", "/d", false}));
  ASSERT_TRUE(target.corvane && target.corvane->ai);
  // Neither side set this path. The target had no `corvane.ai` table, and the one created to hold
  // the template starts with the default root path.
  EXPECT_EQ(target.corvane->ai->root_path, "/api/ai/");
  EXPECT_EQ(target.corvane->ai->template_, "tpl");
  EXPECT_EQ(target.settings->config_file, "a.toml");
  EXPECT_EQ(target.settings->progress, false);
  EXPECT_EQ(target.settings->output_level, OutputLevel::Quiet);

  // Empty tables bring nothing into being.
  Config bare;
  Config empties;
  empties.pact = Pact{};
  empties.broker = Broker{};
  empties.corvane = Corvane{std::nullopt, CorvaneAi{}};
  merge(bare, empties);
  EXPECT_FALSE(bare.pact || bare.broker || bare.corvane);
}

// The same configuration is written in two orders. Through `to_toml` the keys are sorted, so
// broker precedes pact and password precedes username; `to_toml_document` follows the order of the
// model, with pact first and username before password.
TEST(ConfigToToml, SortsKeysInTheValueAndKeepsModelOrderInTheDocument) {
  auto config = default_config();
  config.pact = Pact{"/p", std::nullopt, true};
  config.broker = Broker{"https://u", BrokerAuth{Credentials{"name", "secret"}}};
  config.corvane->native_tls = true;
  // Strings come out as basic strings on one line, whatever they hold.
  config.corvane->ai->template_ = "it's \"t\"\n\tend";
  // The resolved template is derived from other keys and must appear in neither output.
  config.corvane->ai->resolved_template = types::FileInput{std::nullopt, "t", std::nullopt};
  // Read without the C++ escapes, the line is `template = "it's \"t\"\n\tend"`: the line break and
  // the tab are written as escapes, so the value stays on one line.
  const std::string template_line = "template = \"it's \\\"t\\\"\\n\\tend\"\n";

  EXPECT_EQ(text::toml_text::document(to_toml(config)),
            "[broker]\nbase-url = \"https://u\"\n\n[broker.auth]\npassword = \"secret\"\n"
            "username = \"name\"\n\n[corvane]\nnative-tls = true\n\n[corvane.ai]\n"
            "root-path = \"/api/ai/\"\n" +
                template_line + "\n[pact]\ndo-not-track = true\nplugin-dir = \"/p\"\n");
  // Masking replaces only the password here and leaves the username readable. The six letters of
  // "secret" become eight asterisks, so the length is not given away.
  EXPECT_EQ(to_toml_document(masked(config)),
            "[pact]\nplugin-dir = \"/p\"\ndo-not-track = true\n\n[broker]\nbase-url = "
            "\"https://u\"\n\n[broker.auth]\nusername = \"name\"\npassword = \"********\"\n\n"
            "[corvane]\nnative-tls = true\n\n[corvane.ai]\nroot-path = \"/api/ai/\"\n" +
                template_line);
  // `[corvane]` gets no header because it has no key of its own set; above it appears on account
  // of `native-tls`.
  EXPECT_EQ(to_toml_document(default_config()), "[corvane.ai]\nroot-path = \"/api/ai/\"\n");
}

TEST(ConfigEnvironment, ReadsEveryVariable) {
  TempDir dir;
  auto tpl = dir.write("tpl.swift", "let x = 1");
  auto env = system::Environment::of({{"PACT_PLUGIN_DIR", "/plugins"},
                                      {"PACT_DATA_HOME", ""},
                                      {"PACT_DO_NOT_TRACK", "false"},
                                      {"PACT_BROKER_BASE_URL", "https://e"},
                                      {"PACT_BROKER_TOKEN", "tok"},
                                      {"PACT_BROKER_USERNAME", "u"},
                                      {"PACT_BROKER_PASSWORD", "p"},
                                      {"CORVANE_NATIVE_TLS", "YES"},
                                      {"CORVANE_AI_ROOT_PATH", "/root/"},
                                      {"CORVANE_AI_TEMPLATE", "inline"},
                                      {"CORVANE_AI_TEMPLATE_PATH", tpl.string()},
                                      {"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "notes"},
                                      {"CORVANE_AI_MAX_CREDITS", "40"}});
  auto config = from_environment(env);
  EXPECT_EQ(config.source.kind, Source::Kind::Environment);
  // The empty data home is kept as an empty string rather than treated as unset, and
  // `PACT_DO_NOT_TRACK` gives true even though its text is "false".
  EXPECT_EQ(config.pact, (Pact{"/plugins", "", true}));
  // With all three variables present the token wins, and the username and password are dropped.
  EXPECT_EQ(config.broker, (Broker{"https://e", BrokerAuth{Token{"tok"}}}));
  EXPECT_EQ(config.corvane->native_tls, true);
  const auto& ai = *config.corvane->ai;
  EXPECT_EQ(ai.root_path, "/root/");
  EXPECT_EQ(ai.template_, "inline");
  EXPECT_EQ(ai.template_path, tpl);
  EXPECT_EQ(ai.resolved_template->body, "let x = 1");  // the file wins over the inline text
  EXPECT_EQ(ai.resolved_additional_instructions, "notes");
  EXPECT_EQ(ai.max_credits, 40u);
}

TEST(ConfigEnvironment, EdgeValues) {
  {
    // With no variables the tables are still there, only empty, so they can be dereferenced
    // without a check. Merging such a result adds nothing, as the merge test with empty tables
    // shows.
    auto env = system::Environment::of({});
    auto config = from_environment(env);
    EXPECT_EQ(config.pact, Pact{});
    EXPECT_EQ(config.broker, Broker{});
    EXPECT_EQ(config.corvane, (Corvane{std::nullopt, CorvaneAi{}}));
  }
  {
    // A username without a password makes no auth here, unlike in a file, where either half is
    // enough.
    auto env =
        system::Environment::of({{"PACT_BROKER_USERNAME", "u"}, {"PACT_BROKER_BASE_URL", "b"}});
    EXPECT_FALSE(from_environment(env).broker->auth);
  }
  {
    auto env =
        system::Environment::of({{"PACT_BROKER_USERNAME", "u"}, {"PACT_BROKER_PASSWORD", "p"}});
    EXPECT_EQ(from_environment(env).broker->auth, (BrokerAuth{Credentials{"u", "p"}}));
  }
  // Case is ignored but blanks are not trimmed. A value that is not recognised, even the empty
  // one, gives false rather than unset, so it would override a true from an earlier layer when
  // merged.
  for (const auto& [value, expected] :
       std::vector<std::pair<std::string, bool>>{{"1", true},
                                                 {"True", true},
                                                 {"no", false},
                                                 {" true", false},
                                                 {"", false},
                                                 {"on", true},
                                                 {"f", false},
                                                 {"maybe", false}}) {
    auto env = system::Environment::of({{"CORVANE_NATIVE_TLS", value}});
    EXPECT_EQ(from_environment(env).corvane->native_tls, expected) << "'" << value << "'";
  }
  // Decimal digits alone, up to the largest TOML integer; anything else is unset.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"0", 0},
           {"007", 7},
           {"9223372036854775807", -1},
           {"9223372036854775808", std::nullopt},
           {"-1", std::nullopt},
           {"+1", std::nullopt},
           {" 5", std::nullopt},
           {"5x", std::nullopt},
           {"1.5", std::nullopt},
           {"", std::nullopt}}) {
    auto env = system::Environment::of({{"CORVANE_AI_MAX_CREDITS", value}});
    std::optional<std::uint64_t> count;
    // The rows hold plain ints, too small for the largest count, so -1 stands in for
    // `k_max_count`. One above that limit, 9223372036854775808, is unset rather than clamped.
    if (expected) count = *expected < 0 ? k_max_count : std::uint64_t(*expected);
    EXPECT_EQ(from_environment(env).corvane->ai->max_credits, count) << "'" << value << "'";
    // `expected` is tested for presence, not value, so the row for "0" counts as valid. An empty
    // variable is unset without a complaint; other rejected text must be reported.
    EXPECT_EQ(number_problems(env).empty(), expected || value.empty()) << "'" << value << "'";
  }
  {
    // An unreadable file leaves the value unset; the overlay never fails.
    auto env = system::Environment::of({{"CORVANE_AI_TEMPLATE_PATH", "/no/such/file.ts"},
                                        {"CORVANE_AI_TEMPLATE", "inline"},
                                        {"PACT_BROKER_BASE_URL", "\xff"}});
    auto config = from_environment(env);
    // The inline template does not step in for a file that could not be read: the path is kept as
    // given and nothing is resolved.
    EXPECT_FALSE(config.corvane->ai->resolved_template);
    EXPECT_EQ(config.corvane->ai->template_path, "/no/such/file.ts");
    EXPECT_FALSE(config.broker->base_url);  // not valid Unicode: unset
  }
}

// A trusted file is the file, whatever the case of the path that names it
// where names are read without regard to case.
TEST(ConfigTrust, AFileIsTrustedByAnyPathThatNamesIt) {
  TempDir dir;
  auto file = dir.write("Repo/.pact.toml", "[broker]\n");
  // All three variables point into the temporary folder, so the list is kept there on each
  // platform and not in the user's real configuration.
  auto env = system::Environment::of({{"HOME", dir.path().string()},
                                      {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                      {"APPDATA", (dir.path() / "config").string()}});
  trust::add(env, file, "abc", {});
  auto other_case = std::filesystem::path(upper_case(file));
  EXPECT_TRUE(trust::is_trusted(env, file, "abc"));
  // An entry matches only with the same third argument it was added with; the right path alone is
  // not enough.
  EXPECT_FALSE(trust::is_trusted(env, file, "abd"));
  EXPECT_EQ(trust::is_trusted(env, other_case, "abc"), test::k_windows);
  // Trusted again by another spelling, the file is listed once.
  if (test::k_windows) trust::add(env, other_case, "abd", {});
  // On Windows the second `add` replaced "abc" with "abd" in the one entry, so "abc" no longer
  // matches. Elsewhere that `add` did not run and the first entry stands.
  EXPECT_EQ(trust::is_trusted(env, file, "abc"), !test::k_windows);
  // `remove` returns a value only when it finds an entry. On Windows the other spelling finds it;
  // elsewhere it names a different path and removes nothing.
  EXPECT_EQ(trust::remove(env, other_case, {}).has_value(), test::k_windows);
  // Both arguments are tried so that a leftover second entry on Windows would show; elsewhere
  // "abc" is still listed.
  EXPECT_EQ(trust::is_trusted(env, file, "abc") || trust::is_trusted(env, file, "abd"),
            !test::k_windows);
}

}  // namespace
}  // namespace corvane_ai::config
