#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "documents/operations.hpp"
#include "system/lock_wait.hpp"

// Where a batch run writes each operation's test, and what it remembers of
// each file so that a later run never pays twice for the same test.
namespace corvane_ai::commands::generate {

// Each operation's file name in `language`'s test convention (any letter
// case): `get-pet-by-id.pact.test.ts` (typescript; `.js` for javascript),
// `GetPetByIdPactTest.java` (`.kt` for kotlin, `.php` for php),
// `GetPetByIdPactTests.cs` (dotnet; `.swift` for swift),
// `get_pet_by_id_pact_test.go` (golang), and `get-pet-by-id.pact.test` for any
// other language. The words are the operation id's, split at camelCase humps
// and at what is neither letter nor digit, a digit staying with the word
// before it (`getPetByID`: get pet by id; `list-pets_v2`: list pets v2), or
// when it gives none the method's and the path's (`get /pets/{petId}`: get
// pets pet id), cut at 120 characters. Names are ASCII letters, digits, `-`,
// `_` and `.` only: accented Latin letters lose their accents, other
// characters part words. A name that would be empty is `operation`'s, and one
// that Windows would take for a device (`con.pact.test.ts`) gains the word
// "operation". Names are compared without regard to letter case, as Windows
// and macOS folders compare them: a name already given to an earlier
// operation gets a number (`-2`, `_2`, `2` as the convention joins words), so
// the same document always gives the same names.
std::vector<std::string> test_file_names(const std::vector<documents::Operation>& operations,
                                         std::string_view language);

struct ManifestEntry {
  std::string file;  // the name in the folder
  documents::Operation operation;
  std::string operation_hash;  // SHA-256 of what the job was sent of the document
  std::string language;
  std::string instructions_hash;  // empty: none
  std::string template_hash;      // empty: none
  std::string file_hash;          // SHA-256 of the file as written

  bool operator==(const ManifestEntry&) const = default;
};

// `.corvane-ai.json` in the output folder: one entry per file written, kept
// in order of file name so that a rerun's manifest differs only where its
// files do. Its text is a JSON object: `version` (1) and `files`, an array of
// objects with a member for each of ManifestEntry's (`operation` an object of
// `path`, `method` and, when the operation has one, `operation_id`).
class Manifest {
 public:
  static constexpr std::string_view k_file_name = ".corvane-ai.json";
  static constexpr int k_version = 1;

  // The folder's manifest; an empty one when it has none yet. Throws an
  // Error naming the file, and saying it was left as it is, when it cannot be
  // read or is not a manifest: not JSON, another version or shape, a file
  // listed twice, or a file that is no plain name in the folder (empty, `.`,
  // `..`, with `/`, `\` or `:`, or the manifest itself).
  static Manifest read(const std::filesystem::path& folder);
  // Replaces the file whole (never half written), waiting for another
  // writer's turn as `wait` says: cheap enough to call after each job. A new
  // manifest is created as any new file would be (0666 less the umask). Two
  // runs writing one folder at once each keep their own entries: the last
  // write wins. Throws an Error with the system's reason.
  void write(const std::filesystem::path& folder, const system::LockWait& wait) const;

  const ManifestEntry* find(std::string_view file) const;
  void put(ManifestEntry entry);  // replaces the entry of the same file
  const std::vector<ManifestEntry>& entries() const { return m_entries; }

 private:
  std::vector<ManifestEntry> m_entries;
};

// A user's own file is never overwritten without --force: a file the
// manifest does not list, one that is no regular file (a link included) and
// one no longer as written are all EditedByHand.
// Writes a file of the batch's folder whole, never through a link: a folder
// that came with a repository may hold links to files of the user's own.
// Throws an Error.
void write_in_folder(const std::filesystem::path& path, std::string_view text,
                     const system::LockWait& wait);

enum class FileState {
  // No file of that name.
  New,
  // The entry matches `wanted` and the file is as written.
  UpToDate,
  // The file is as written, but the operation, language, instructions or
  // template changed.
  Changed,
  // The file differs from what was written, or was not written by a run.
  EditedByHand,
};

// What a run would do with `wanted.file` (every member but file_hash set).
// Throws an Error naming the file when it is there but cannot be read.
FileState state_of(const Manifest& manifest, const std::filesystem::path& folder,
                   const ManifestEntry& wanted);

// "new", "up to date", "changed", "edited by hand".
std::string_view describe(FileState state);

}  // namespace corvane_ai::commands::generate
