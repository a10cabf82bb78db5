/*
 * Turns API operations into test file names and checks the manifest that records which files were
 * generated from what. test_file_names takes the whole list of operations at once, because a name
 * depends on those before it. Manifest entries are put in memory, written to `.corvane-ai.json` in
 * the output folder and read back from there. state_of then weighs a wanted entry against the
 * recorded one and the file on disk, to tell a new, current, outdated or hand-edited file.
 */
#include "commands/generate/batch_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/errors.hpp"
#include "support/temp_dir.hpp"
#include "text/sha256.hpp"

namespace corvane_ai::commands::generate {
namespace {

namespace fs = std::filesystem;
using documents::Operation;

// The id comes first because most tests vary it; the path and method matter to a name when the id
// is absent or leaves no usable characters.
Operation op(std::optional<std::string> id, std::string path = "/pets",
             std::string method = "get") {
  return {.path = std::move(path), .method = std::move(method), .operation_id = std::move(id)};
}

TEST(TestFileNames, FollowEachLanguagesConvention) {
  // One id in camel case ending in capitals, one operation without an id, named from its method
  // and path, and one id with mixed separators.
  std::vector<Operation> operations = {op("getPetByID"), op(std::nullopt, "/pets/{petId}/toys"),
                                       op("list-pets_v2")};
  struct Case {
    std::string language;
    std::vector<std::string> names;
  };
  // Languages match in any letter case shown here, and `golang` and `dotnet` are accepted names.
  // `rust` has no convention of its own, so it gets the hyphenated form without a language
  // extension. `getPetByID` parts into get, pet, by, id, which is why the Pascal form ends in
  // `Id`, not `ID`.
  std::vector<Case> cases = {
      {"typescript",
       {"get-pet-by-id.pact.test.ts", "get-pets-pet-id-toys.pact.test.ts",
        "list-pets-v2.pact.test.ts"}},
      {"JavaScript",
       {"get-pet-by-id.pact.test.js", "get-pets-pet-id-toys.pact.test.js",
        "list-pets-v2.pact.test.js"}},
      {"java",
       {"GetPetByIdPactTest.java", "GetPetsPetIdToysPactTest.java", "ListPetsV2PactTest.java"}},
      {"KOTLIN", {"GetPetByIdPactTest.kt", "GetPetsPetIdToysPactTest.kt", "ListPetsV2PactTest.kt"}},
      {"golang",
       {"get_pet_by_id_pact_test.go", "get_pets_pet_id_toys_pact_test.go",
        "list_pets_v2_pact_test.go"}},
      {"dotnet",
       {"GetPetByIdPactTests.cs", "GetPetsPetIdToysPactTests.cs", "ListPetsV2PactTests.cs"}},
      {"swift",
       {"GetPetByIdPactTests.swift", "GetPetsPetIdToysPactTests.swift",
        "ListPetsV2PactTests.swift"}},
      {"php", {"GetPetByIdPactTest.php", "GetPetsPetIdToysPactTest.php", "ListPetsV2PactTest.php"}},
      {"rust",
       {"get-pet-by-id.pact.test", "get-pets-pet-id-toys.pact.test", "list-pets-v2.pact.test"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_file_names(operations, c.language), c.names) << c.language;
  }
}

// Names stay inside the folder, ASCII and never empty, whatever the document
// says.
TEST(TestFileNames, MakeAPlainAsciiNameOfAnyOperation) {
  // `kebab` is the stem expected for a language without a convention, `pascal` the one for Java;
  // the suffix is added in the loop.
  struct Case {
    Operation operation;
    std::string kebab;
    std::string pascal;
  };
  // A run of capitals gives its last one to the next word: HTTP, Server, Status. Digits stay with
  // the letters before them. Accents are folded, ß becomes ss, and invalid bytes are dropped. An
  // id with nothing left falls back to method and path, and then to `operation`. Windows reserves
  // `con` and `lpt1` even before an extension, so `con.pact.test` needs the added word while
  // `ConPactTest` does not. The stem is cut at 120 characters. Some literals are split because a
  // following `e` or `a` would be read as part of the hex escape.
  std::vector<Case> cases = {
      {op("HTTPServerStatus"), "http-server-status", "HttpServerStatus"},
      {op("getV2Pets"), "get-v2-pets", "GetV2Pets"},
      {op("oauth2Token"), "oauth2-token", "Oauth2Token"},
      {op("../../etc/passwd"), "etc-passwd", "EtcPasswd"},
      {op("C:\\x"), "c-x", "CX"},
      {op("\xc3\x89tatCivil Stra\xc3\x9f"
          "e"),
       "etat-civil-strasse", "EtatCivilStrasse"},
      {op("cafe\xcc\x81Menu"), "cafe-menu", "CafeMenu"},
      {op("\xff\xfe"
          "abc"),
       "abc", "Abc"},
      {op("\xe8\x8e\xb7\xe5\x8f\x96", "/pets/{id}", "post"), "post-pets-id", "PostPetsId"},
      {op("", "/"), "get", "Get"},
      {op("..", "/.."), "get", "Get"},
      {op(std::nullopt, "/{}", ""), "operation", "Operation"},
      {op("con"), "con-operation", "Con"},
      {op("LPT1"), "lpt1-operation", "Lpt1"},
      {op(std::string(300, 'a')), std::string(120, 'a'), "A" + std::string(119, 'a')},
  };
  for (const auto& c : cases) {
    // One operation per call, so no clash number can enter the name.
    EXPECT_EQ(test_file_names({c.operation}, "other"),
              std::vector<std::string>{c.kebab + ".pact.test"});
    EXPECT_EQ(test_file_names({c.operation}, "java"),
              std::vector<std::string>{c.pascal + "PactTest.java"});
  }
}

// The number goes where the convention parts words, and a name that differs
// from an earlier one only in letter case counts as the same.
TEST(TestFileNames, NumberClashesInDocumentOrder) {
  // The first three have the same words, get and pet. The fourth already ends in the number a
  // clash would add, and the last two differ only in the case of one letter.
  std::vector<Operation> operations = {op("getPet"),  op("get_pet"), op("GetPet"),
                                       op("getPet2"), op("pet2x"),   op("pet2X")};
  // `getPet2` finds GetPet2 taken by the second operation and becomes GetPet22. Pet2X equals Pet2x
  // apart from case, so it gets a number: the two would be one file on a file system that ignores
  // case.
  EXPECT_EQ(test_file_names(operations, "java"),
            (std::vector<std::string>{"GetPetPactTest.java", "GetPet2PactTest.java",
                                      "GetPet3PactTest.java", "GetPet22PactTest.java",
                                      "Pet2xPactTest.java", "Pet2X2PactTest.java"}));
  // The separator before the number keeps get_pet_2 and get_pet2 apart, so `getPet2` keeps its own
  // name here. Likewise `pet2X` parts into pet2 and x and does not clash with pet2x.
  EXPECT_EQ(test_file_names(operations, "golang"),
            (std::vector<std::string>{"get_pet_pact_test.go", "get_pet_2_pact_test.go",
                                      "get_pet_3_pact_test.go", "get_pet2_pact_test.go",
                                      "pet2x_pact_test.go", "pet2_x_pact_test.go"}));
  EXPECT_EQ(test_file_names(operations, "typescript"),
            (std::vector<std::string>{"get-pet.pact.test.ts", "get-pet-2.pact.test.ts",
                                      "get-pet-3.pact.test.ts", "get-pet2.pact.test.ts",
                                      "pet2x.pact.test.ts", "pet2-x.pact.test.ts"}));
}

// Builds the record of a file whose contents are `content`. The other fields are fixed, so two
// entries for the same name and contents are equal and a test can change one field at a time.
ManifestEntry entry(std::string file, std::string content = "test") {
  return {.file = std::move(file),
          .operation = op("getPet", "/pets/{petId}"),
          .operation_hash = text::sha256_hex("operation"),
          .language = "typescript",
          .instructions_hash = text::sha256_hex("instructions"),
          .template_hash = "",
          .file_hash = text::sha256_hex(content)};
}

TEST(Manifest, IsEmptyWhereThereIsNone) {
  test::TempDir dir;
  // A folder without a manifest reads as an empty one and is not an error.
  EXPECT_TRUE(Manifest::read(dir.path()).entries().empty());
}

TEST(Manifest, ReadsWhatItWrote) {
  test::TempDir dir;
  Manifest manifest;
  // Covers what may be lost on the way through JSON: an absent operation id and a path with
  // non-ASCII characters.
  auto unnamed = entry("b.pact.test.ts");
  unnamed.operation = op(std::nullopt, "/\xc3\xa9t\xc3\xa9");
  manifest.put(unnamed);
  manifest.put(entry("a.pact.test.ts", "old"));
  // Replaces the entry put just before, whose hash was of `old`: there is one entry for each file
  // name.
  manifest.put(entry("a.pact.test.ts"));
  manifest.write(dir.path(), {});
  // Entries come back ordered by file name, although b was put before a.
  EXPECT_EQ(Manifest::read(dir.path()).entries(),
            (std::vector<ManifestEntry>{entry("a.pact.test.ts"), unnamed}));
  auto json = nlohmann::json::parse(test::read_file(dir / ".corvane-ai.json"));
  EXPECT_EQ(json["version"], 1);
  // Index 1 is the unnamed operation, after sorting. Its missing id is left out of the object
  // rather than written as null.
  EXPECT_FALSE(json["files"][1]["operation"].contains("operation_id"));

  // Writing again replaces the existing manifest with the three entries now held.
  manifest.put(entry("c.pact.test.ts"));
  manifest.write(dir.path(), {});
  EXPECT_EQ(Manifest::read(dir.path()).entries().size(), 3);
}

TEST(Manifest, RefusesAFileThatIsNoManifestAndLeavesIt) {
  // Wraps one entry, well formed or not, in an otherwise valid manifest.
  auto files = [](nlohmann::json entry) {
    return nlohmann::json{{"version", 1}, {"files", {std::move(entry)}}}.dump();
  };
  // Starts from an entry that has the required fields and replaces one, so the refusal can be laid
  // to that field.
  auto with = [&](const char* name, nlohmann::json value) {
    auto good = nlohmann::json::parse(files({{"file", "a.ts"},
                                             {"operation", {{"path", "/"}, {"method", "get"}}},
                                             {"operation_hash", ""},
                                             {"language", "php"},
                                             {"instructions_hash", ""},
                                             {"template_hash", ""},
                                             {"file_hash", ""}}));
    good["files"][0][name] = std::move(value);
    return good.dump();
  };
  struct Case {
    std::string text;
    // Only the start of the reason is compared, so a case may leave out the tail that others spell
    // out.
    std::string reason;
  };
  // The names refused near the end are those that could lead outside the folder: parent steps,
  // absolute paths, either slash and a drive prefix. They are refused on every system, so `a\b`
  // and `C:x` fail on Linux too. An empty name and the manifest's own are refused as well.
  std::vector<Case> cases = {
      {"{\"version\": 1,", "parse error at line 1, column 15"},
      {"[]", "not a JSON object"},
      {R"({"version": 2, "files": []})", "version 2, where 1 is read"},
      {R"({"version": 1})", "no `files`"},
      {R"({"version": 1, "files": {}})", "`files` is not an array"},
      {files("a.ts"), "a file's entry is not an object"},
      {files({{"file", "a.ts"}}), "no `operation`"},
      {with("operation", {{"path", "/"}}), "no `method`"},
      {with("operation", {{"path", "/"}, {"method", "get"}, {"operation_id", 1}}),
       "`operation_id` is not a string"},
      {with("file_hash", nullptr), "`file_hash` is not a string"},
      {with("file", "../x"), "an entry names `../x`, which is no file name in its folder"},
      {with("file", "/etc/passwd"), "an entry names `/etc/passwd`"},
      {with("file", "a\\b"), "an entry names `a\\b`"},
      {with("file", ".."), "an entry names `..`"},
      {with("file", "C:x"), "an entry names `C:x`"},
      {with("file", ""), "an entry names an empty file name"},
      {with("file", ".corvane-ai.json"), "an entry names the manifest itself"},
  };
  // with() changes a field of a single entry, so the duplicate is made by copying the whole entry.
  auto twice = nlohmann::json::parse(with("file", "a.ts"));
  twice["files"].push_back(twice["files"][0]);
  cases.push_back({twice.dump(), "`a.ts` is listed twice"});
  for (const auto& c : cases) {
    test::TempDir dir;
    auto path = dir.write(".corvane-ai.json", c.text);
    auto message = test::error_of([&] { Manifest::read(dir.path()); });
    EXPECT_TRUE(message.starts_with(fs::path(path).generic_string() +
                                    " is not a manifest of corvane-ai (" + c.reason))
        << message;
    EXPECT_TRUE(message.ends_with("); it was left as it is")) << message;
    // Refusing must not touch the file: its contents are the same afterwards.
    EXPECT_EQ(test::read_file(path), c.text);
  }
  test::TempDir dir;
  // A folder in the manifest's place exists but cannot be read as a file. That must be an error
  // and not pass for a missing manifest, which would read as empty.
  fs::create_directory(dir / ".corvane-ai.json");
  EXPECT_EQ(test::error_chain_of([&] { Manifest::read(dir.path()); }).front(),
            "Failed to read " + (dir.path() / ".corvane-ai.json").generic_string() +
                "; it was left as it is");
}

// A file is replaced silently only when it is still what this program wrote.
TEST(FileState, ComparesTheEntryAndTheFile) {
  // The manifest lists five files that were written with the contents `test`. The folder then
  // holds one intact, one edited, one replaced by a directory, one by a link and one not at all,
  // plus mine.ts, which the manifest does not list.
  test::TempDir dir;
  Manifest manifest;
  for (const auto* name : {"same.ts", "edited.ts", "link.ts", "dir.ts", "gone.ts"}) {
    manifest.put(entry(name));
  }
  dir.write("same.ts", "test");
  dir.write("edited.ts", "test, edited");
  dir.write("mine.ts", "test");
  fs::create_directory(dir / "dir.ts");
#ifndef _WIN32
  // Reading through the link gives the recorded contents, yet the state must be `edited by hand`:
  // the link itself is not the file that was written.
  fs::create_symlink("same.ts", dir / "link.ts");
#endif
  // Takes the entry that matches same.ts and alters one field, leaving manifest and file alone, so
  // any other state comes from that field.
  auto changed = [](auto edit) {
    auto wanted = entry("same.ts");
    edit(wanted);
    return wanted;
  };
  struct Case {
    ManifestEntry wanted;
    std::string state;
  };
  // gone.ts is recorded but absent and never.ts is neither recorded nor present; both are new, as
  // nothing would be overwritten. mine.ts holds exactly the wanted contents but has no entry, so
  // it still counts as the user's own. A wanted entry without a file hash is up to date, because
  // the file is checked against the hash in the manifest.
  std::vector<Case> cases = {
      {entry("same.ts"), "up to date"},
      {entry("gone.ts"), "new"},
      {entry("never.ts"), "new"},
      {entry("mine.ts"), "edited by hand"},
      {entry("edited.ts"), "edited by hand"},
      {entry("dir.ts"), "edited by hand"},
      {changed([](auto& e) { e.operation.operation_id = "getPetById"; }), "changed"},
      {changed([](auto& e) { e.operation_hash = text::sha256_hex("other"); }), "changed"},
      {changed([](auto& e) { e.language = "javascript"; }), "changed"},
      {changed([](auto& e) { e.instructions_hash = ""; }), "changed"},
      {changed([](auto& e) { e.template_hash = text::sha256_hex("template"); }), "changed"},
      // What the caller cannot know yet takes no part.
      {changed([](auto& e) { e.file_hash = ""; }), "up to date"},
  };
#ifndef _WIN32
  cases.push_back({entry("link.ts"), "edited by hand"});
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(describe(state_of(manifest, dir.path(), c.wanted)), c.state) << c.wanted.file;
  }
}

}  // namespace
}  // namespace corvane_ai::commands::generate
