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

// Each operation's file name in `language`'s test convention, from its
// operation id (or its method and path when it has none), such as
// `get-pet-by-id.pact.test.ts`, `GetPetByIdPactTest.java`,
// `get_pet_by_id_pact_test.go`; no two alike (a clash gets a number).
std::vector<std::string> test_file_names(const std::vector<documents::Operation>& operations,
                                         std::string_view language);

struct ManifestEntry {
  std::string file;  // the name in the folder
  documents::Operation operation;
  std::string operation_hash;     // SHA-256 of what the job was sent of the document
  std::string language;
  std::string instructions_hash;  // empty: none
  std::string template_hash;      // empty: none
  std::string file_hash;          // SHA-256 of the file as written

  bool operator==(const ManifestEntry&) const = default;
};

// `.corvane-ai.json` in the output folder: one entry per file written.
class Manifest {
 public:
  static constexpr std::string_view k_file_name = ".corvane-ai.json";

  // The folder's manifest; an empty one when it has none yet. Throws an
  // Error naming the file when it is there but not a manifest.
  static Manifest read(const std::filesystem::path& folder);
  // Replaces the file whole (never half written), waiting for another
  // writer's turn as `wait` says.
  void write(const std::filesystem::path& folder, const system::LockWait& wait) const;

  const ManifestEntry* find(std::string_view file) const;
  void put(ManifestEntry entry);  // replaces the entry of the same file
  const std::vector<ManifestEntry>& entries() const { return m_entries; }

 private:
  std::vector<ManifestEntry> m_entries;
};

enum class FileState {
  New,           // no file, or no entry for it
  UpToDate,      // the entry matches `wanted` and the file is as written
  Changed,       // the file is as written, but the operation, language, instructions or template changed
  EditedByHand,  // the file differs from what was written
};

// What a run would do with `wanted.file` (every member but file_hash set).
FileState state_of(const Manifest& manifest, const std::filesystem::path& folder,
                   const ManifestEntry& wanted);

// "new", "up to date", "changed", "edited by hand".
std::string_view describe(FileState state);

}  // namespace corvane_ai::commands::generate
