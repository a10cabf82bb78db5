/*
 * Keeps a TOML list of file paths and SHA-256 fingerprints next to the user configuration file,
 * and answers whether a given file with given content is on it. Lookups read the list directly and
 * take no turn among writers. Changes go through one template that reads the list, hands the
 * entries to a callback and writes them all back. Paths are made canonical before they are
 * compared, so a file reached through a symbolic link matches the entry of its target.
 */
#include "config/trust.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/source.hpp"
#include "error.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/sha256.hpp"
#include "text/toml_text.hpp"

namespace corvane_ai::config::trust {

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;  // canonical, UTF-8
  std::string sha256;
};

// The entry of the file at `local_file` whose bytes, as read once, have the
// SHA-256 `sha256`.
Entry entry_of(const fs::path& local_file, std::string_view sha256) {
  std::error_code error;
  // Resolving needs the file to exist, so a missing file ends here with an error instead of
  // yielding an entry.
  auto canonical = fs::canonical(local_file, error);
  if (error) {
    throw Error("Failed to read " + system::display_path(local_file), Error(error.message()));
  }
  return {system::utf8_path(canonical), std::string(sha256)};
}

// Whether `entry` lists the file at the canonical path `path`.
bool lists(const Entry& entry, std::string_view path) {
  return system::same_file(system::path_from_utf8(entry.path), system::path_from_utf8(path));
}

std::vector<Entry> parse(std::string_view text) {
  std::vector<Entry> entries;
  auto root = text::toml_text::parse(text);
  const auto* list = root["trusted"].as_array();
  // A document without the array counts as an empty list. Elements lacking either string are
  // skipped, and since render writes only what was parsed, the next edit drops them from the file.
  if (list == nullptr) return entries;
  for (const auto& item : *list) {
    const auto* table = item.as_table();
    if (table == nullptr) continue;
    auto path = (*table)["path"].value<std::string>();
    auto sha256 = (*table)["sha256"].value<std::string>();
    if (path && sha256) entries.push_back({*path, *sha256});
  }
  return entries;
}

std::string render(const std::vector<Entry>& entries) {
  std::string text =
      "# Local configuration files trusted to send your requests where they point.\n"
      "# Managed by `corvane-ai config trust` and `corvane-ai config untrust`.\n";
  for (const auto& entry : entries) {
    text += "\n[[trusted]]\npath = " + text::toml_text::basic_string(entry.path) +
            "\nsha256 = " + text::toml_text::basic_string(entry.sha256) + "\n";
  }
  return text;
}

// Edits the list in the writers' turn, so that two runs lose no entry.
template <typename Edit>
void edit_store(const system::Environment& env, const system::LockWait& wait, Edit&& edit) {
  auto path = store_path(env);
  const auto failed = "Failed to write " + system::display_path(path);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) throw Error(failed, Error(error.message()));
  // Created before the list is read: with the read first, another run could commit in between and
  // its entry would be overwritten.
  auto replacement = with_context(failed, [&] { return system::FileReplacement(path, wait); });
  std::vector<Entry> entries;
  // On the first edit there is no list yet, so the callback starts from no entries. A list that
  // fails to parse throws before the commit, so it is not replaced by a shorter one.
  if (fs::exists(path, error)) {
    entries = with_context("Failed to read " + system::display_path(path),
                           [&] { return parse(system::read_file(path)); });
  }
  edit(entries);
  with_context(failed, [&] { replacement.commit(render(entries)); });
}

}  // namespace

fs::path store_path(const system::Environment& env) {
  return user_path(env).parent_path() / "corvane-ai-trust.toml";
}

bool is_trusted(const system::Environment& env, const fs::path& local_file,
                std::string_view sha256) {
  try {
    auto wanted = entry_of(local_file, sha256);
    auto entries = parse(system::read_file(store_path(env)));
    return std::ranges::any_of(entries, [&](const Entry& entry) {
      return entry.sha256 == wanted.sha256 && lists(entry, wanted.path);
    });
  } catch (const std::exception&) {
    return false;
  }
}

fs::path add(const system::Environment& env, const fs::path& local_file, std::string_view sha256,
             const system::LockWait& wait) {
  auto entry = entry_of(local_file, sha256);
  edit_store(env, wait, [&](std::vector<Entry>& entries) {
    // Old entries of the same file go first, whatever their fingerprint: a file listed with A and
    // added with B ends up listed once, with B.
    std::erase_if(entries, [&](const Entry& old) { return lists(old, entry.path); });
    entries.push_back(entry);
  });
  return system::path_from_utf8(entry.path);
}

std::optional<fs::path> remove(const system::Environment& env, const fs::path& local_file,
                               const system::LockWait& wait) {
  std::error_code error;
  // Unlike the lookup in entry_of, this accepts a path whose last parts no longer exist.
  auto canonical = system::utf8_path(fs::weakly_canonical(local_file, error));
  if (error) canonical = system::utf8_path(fs::absolute(local_file));
  // Leaving here keeps a removal from creating the folder and an empty list.
  if (!fs::exists(store_path(env), error)) return std::nullopt;
  std::size_t removed = 0;
  edit_store(env, wait, [&](std::vector<Entry>& entries) {
    removed = std::erase_if(entries, [&](const Entry& old) { return lists(old, canonical); });
  });
  if (removed == 0) return std::nullopt;
  return system::path_from_utf8(canonical);
}

}  // namespace corvane_ai::config::trust
