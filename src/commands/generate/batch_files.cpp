/*
 * Turns operations into test file names, and keeps a sorted record of the tests written to a
 * folder. Naming runs one way: text to ASCII, ASCII to lower-case words, words to a stem in the
 * language's style, then the suffix and, on a clash, a number. Reading the manifest checks an
 * entry before `put` inserts it in order of file name, and `find` needs that order for its binary
 * search. `state_of` compares the file on disk with its entry, so the recorded `file_hash` must be
 * that of the text last written.
 */
#include "commands/generate/batch_files.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "text/sha256.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::commands::generate {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Plain ASCII ranges, so the answer depends on no locale and a negative `char` falls outside each
// of them.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lower(c); });
  return out;
}

// The ASCII letters of U+00C0-U+017F, case kept so that humps still part
// words; '?' is one of several letters, '.' none.
constexpr std::string_view k_latin =
    "AAAAAA?CEEEEIIII"
    "DNOOOOO.OUUUUY??"
    "aaaaaa?ceeeeiiii"
    "dnooooo.ouuuuy?y"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";
// The table's 192 letters run from here to U+017F: U+00E9 is at 0xE9 - 0xC0 = 41, an `e`.
constexpr char32_t k_latin_first = 0xC0;

// Has a case for each `?` of k_latin; a `?` without one would add nothing, and the character would
// vanish without parting words.
std::string_view several_letters(char32_t code) {
  switch (code) {
    case 0xC6:
      return "AE";
    case 0xDE:
      return "TH";
    case 0xDF:
      return "ss";
    case 0xE6:
      return "ae";
    case 0xFE:
      return "th";
    case 0x132:
      return "IJ";
    case 0x133:
      return "ij";
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    default:
      return "";
  }
}

// `text` in ASCII: accents dropped, and a space for anything else that is not
// ASCII, which parts words as punctuation does.
std::string ascii_of(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    auto c = text::decode_utf8(text, at);
    at += c.length;
    // Bytes that decode to no character part words and never reach a file name.
    if (!c.code) {
      out += ' ';
    } else if (*c.code < 0x80) {
      out += static_cast<char>(*c.code);
    } else if (*c.code >= 0x300 && *c.code <= 0x36F) {
      // A combining accent belongs to the letter before it.
    } else if (*c.code >= k_latin_first && *c.code < k_latin_first + k_latin.size()) {
      char letter = k_latin[*c.code - k_latin_first];
      // The conditional's type is string_view, and the one-letter string it may view lives only to
      // the end of this statement.
      out += letter == '?'   ? several_letters(*c.code)
             : letter == '.' ? " "
                             : std::string(1, letter);
    } else {
      out += ' ';
    }
  }
  return out;
}

// Lower-case words of `text`, parted at camelCase humps (`getPetByID`, also
// `HTTPServer`: http, server) and at whatever is neither letter nor digit; a
// digit stays with the word before it (`v2`).
std::vector<std::string> words_of(std::string_view utf8) {
  auto text = ascii_of(utf8);
  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has no specified content, so it is emptied before the next word starts.
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!is_upper(c) && !is_lower(c) && !is_digit(c)) {
      end_word();
      continue;
    }
    // A word in progress means that text[i - 1] exists and belongs to it.
    if (!word.empty() && is_upper(c)) {
      char before = text[i - 1];
      // At the `S` of `HTTPServer` the letter before is upper case and the next is lower, so
      // `http` ends there. The `D` of `getPetByID` has no letter after it and stays in `id`.
      bool acronym_ends = is_upper(before) && i + 1 < text.size() && is_lower(text[i + 1]);
      if (is_lower(before) || is_digit(before) || acronym_ends) end_word();
    }
    word += lower(c);
  }
  end_word();
  return words;
}

// Kebab joins words with `-`, Snake with `_`; Pascal joins them directly and raises each first
// letter.
enum class Style { Kebab, Snake, Pascal };

struct Convention {
  std::string_view language;
  Style style;
  std::string_view suffix;
};

// Languages must stand in lower case here, since convention_of lowers only the name it is given.
constexpr std::array<Convention, 8> k_conventions = {{
    {"typescript", Style::Kebab, ".pact.test.ts"},
    {"javascript", Style::Kebab, ".pact.test.js"},
    {"java", Style::Pascal, "PactTest.java"},
    {"kotlin", Style::Pascal, "PactTest.kt"},
    {"golang", Style::Snake, "_pact_test.go"},
    {"dotnet", Style::Pascal, "PactTests.cs"},
    {"swift", Style::Pascal, "PactTests.swift"},
    {"php", Style::Pascal, "PactTest.php"},
}};
constexpr Convention k_other_language = {"", Style::Kebab, ".pact.test"};

// The reference is to a constant that lives as long as the program. A name not in the table, the
// empty one included, gets k_other_language.
const Convention& convention_of(std::string_view language) {
  auto name = lower(language);
  for (const auto& convention : k_conventions) {
    if (convention.language == name) return convention;
  }
  return k_other_language;
}

// Also stands between a stem and its clash number: `get-pet-2`, `get_pet_2`, `GetPet2`.
std::string_view separator_of(Style style) {
  switch (style) {
    case Style::Kebab:
      return "-";
    case Style::Snake:
      return "_";
    case Style::Pascal:
      return "";
  }
  return "";
}

// Well under any file system's 255 bytes a name, suffix and number included.
constexpr std::size_t k_max_stem = 120;

// Words must not be empty, as word[0] is read; words_of never yields an empty one.
std::string stem_of(const std::vector<std::string>& words, Style style) {
  std::string stem;
  for (const auto& word : words) {
    if (!stem.empty()) stem += separator_of(style);
    if (style == Style::Pascal) {
      stem += upper(word[0]);
      stem.append(word, 1);
    } else {
      stem += word;
    }
  }
  // The words are ASCII, so a cut at a byte cannot split a character. It may leave a separator at
  // the end, and only one, since words hold none themselves.
  if (stem.size() > k_max_stem) stem.resize(k_max_stem);
  if (stem.ends_with('-') || stem.ends_with('_')) stem.pop_back();
  return stem;
}

// Windows opens a device for these names whatever extension follows.
bool is_device_name(std::string_view stem) {
  auto name = lower(stem);
  if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
  // `com1` and `LPT9` match; `com` and `com10` do not, as the length must be four.
  return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) &&
         is_digit(name[3]);
}

std::vector<std::string> words_of(const documents::Operation& operation) {
  auto words =
      operation.operation_id ? words_of(*operation.operation_id) : std::vector<std::string>{};
  // An id such as `--` gives no words and is treated like a missing one.
  if (words.empty()) words = words_of(operation.method + " " + operation.path);
  // Only an operation whose method and path have no ASCII letter or digit.
  if (words.empty()) words = {"operation"};
  return words;
}

}  // namespace

// The result has one name per operation, in the same order, so the two lists can be paired by
// index. That order also decides which operation keeps the plain name in a clash.
std::vector<std::string> test_file_names(const std::vector<documents::Operation>& operations,
                                         std::string_view language) {
  const auto& convention = convention_of(language);
  std::set<std::string> taken;  // in lower case
  std::vector<std::string> names;
  for (const auto& operation : operations) {
    auto words = words_of(operation);
    auto stem = stem_of(words, convention.style);
    // Only a suffix that starts with `.` leaves the stem alone before the first dot. `Con` with
    // `PactTest.java` gives `ConPactTest.java`, which is no device.
    if (convention.suffix.starts_with('.') && is_device_name(stem)) {
      words.push_back("operation");
      stem = stem_of(words, convention.style);
    }
    auto name = stem + std::string(convention.suffix);
    // Numbered names count as taken too: after `get-pet` and `get-pet-2`, another `get-pet`
    // becomes `get-pet-3`. The number is added after the stem's cut, so the cut cannot remove it.
    for (int number = 2; taken.contains(lower(name)); ++number) {
      name =
          fmt::format("{}{}{}{}", stem, separator_of(convention.style), number, convention.suffix);
    }
    // The lower-case copy must be made before the next line moves `name` away.
    taken.insert(lower(name));
    names.push_back(std::move(name));
  }
  return names;
}

namespace {

// Why `file` is no plain name of a file in the folder, if it is not.
std::optional<std::string> file_name_problem(std::string_view file) {
  if (file.empty()) return "an empty file name";
  // A slash would lead to another folder, `:` names a drive or a stream on Windows, and a NUL
  // would end the name early in a system call.
  if (file == "." || file == ".." || file.find_first_of("/\\:") != std::string_view::npos ||
      file.find('\0') != std::string_view::npos) {
    return fmt::format("`{}`, which is no file name in its folder", file);
  }
  if (file == Manifest::k_file_name) return "the manifest itself";
  return std::nullopt;
}

// The reference points into `object` and lasts no longer than it. The errors of these helpers give
// only a reason; Manifest::read adds the path.
const ordered_json& member(const ordered_json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end()) throw std::runtime_error(fmt::format("no `{}`", name));
  return *found;
}

std::string string_member(const ordered_json& object, const char* name) {
  const auto& value = member(object, name);
  if (!value.is_string()) throw std::runtime_error(fmt::format("`{}` is not a string", name));
  return value.get<std::string>();
}

const ordered_json& object_member(const ordered_json& object, const char* name) {
  const auto& value = member(object, name);
  if (!value.is_object()) throw std::runtime_error(fmt::format("`{}` is not an object", name));
  return value;
}

documents::Operation operation_of(const ordered_json& object) {
  documents::Operation operation{.path = string_member(object, "path"),
                                 .method = string_member(object, "method")};
  if (object.contains("operation_id"))
    operation.operation_id = string_member(object, "operation_id");
  return operation;
}

// Members not named here are ignored, so the next write drops them.
ManifestEntry entry_of(const ordered_json& object) {
  if (!object.is_object()) throw std::runtime_error("a file's entry is not an object");
  ManifestEntry entry{
      .file = string_member(object, "file"),
      .operation = operation_of(object_member(object, "operation")),
      .operation_hash = string_member(object, "operation_hash"),
      .language = string_member(object, "language"),
      .instructions_hash = string_member(object, "instructions_hash"),
      .template_hash = string_member(object, "template_hash"),
      .file_hash = string_member(object, "file_hash"),
  };
  if (auto problem = file_name_problem(entry.file)) {
    throw std::runtime_error("an entry names " + *problem);
  }
  return entry;
}

// A missing operation id is left out and not written as null, which operation_of would refuse as
// no string.
ordered_json json_of(const ManifestEntry& entry) {
  ordered_json operation = {{"path", entry.operation.path}, {"method", entry.operation.method}};
  if (entry.operation.operation_id) operation["operation_id"] = *entry.operation.operation_id;
  return {{"file", entry.file},
          {"operation", std::move(operation)},
          {"operation_hash", entry.operation_hash},
          {"language", entry.language},
          {"instructions_hash", entry.instructions_hash},
          {"template_hash", entry.template_hash},
          {"file_hash", entry.file_hash}};
}

Error untouched(const fs::path& path, std::string_view reason) {
  // Without the JSON library's "[json.exception.parse_error.101] " tag.
  if (auto end = reason.find("] "); reason.starts_with("[json.") && end != reason.npos) {
    reason.remove_prefix(end + 2);
  }
  return Error(fmt::format("{} is not a manifest of corvane-ai ({}); it was left as it is",
                           system::display_path(path), reason))
      .with_hint("move it away, or name another --out-dir, to generate afresh");
}

// Thousands of operations take a few MiB.
constexpr std::size_t k_max_manifest_size = std::size_t{64} << 20;

// Byte order of names. `find` and `put` must share it, or the binary search could miss an entry.
bool by_file(const ManifestEntry& entry, std::string_view file) { return entry.file < file; }

}  // namespace

Manifest Manifest::read(const fs::path& folder) {
  auto path = folder / k_file_name;
  std::error_code error;
  // Only a clear absence gives an empty manifest. When the check itself fails, the read below is
  // tried, so that its error is reported and a manifest that may be there is not taken for none.
  if (!fs::exists(path, error) && !error) return {};
  std::string text;
  try {
    text = system::read_regular_file(path, k_max_manifest_size);
  } catch (const std::exception& cause) {
    throw Error(fmt::format("Failed to read {}; it was left as it is", system::display_path(path)),
                cause);
  }
  Manifest manifest;
  try {
    auto root = ordered_json::parse(text);
    if (!root.is_object()) throw std::runtime_error("not a JSON object");
    const auto& version = member(root, "version");
    // Compared as JSON, so a `"1"` in quotes is not version 1, and dump() shows it with its
    // quotes.
    if (version != k_version) {
      throw std::runtime_error(
          fmt::format("version {}, where {} is read", version.dump(), k_version));
    }
    const auto& files = member(root, "files");
    if (!files.is_array()) throw std::runtime_error("`files` is not an array");
    for (const auto& object : files) {
      auto entry = entry_of(object);
      // `put` would replace the first entry without a word, so a duplicate has to be found before
      // it.
      if (manifest.find(entry.file) != nullptr) {
        throw std::runtime_error(fmt::format("`{}` is listed twice", entry.file));
      }
      manifest.put(std::move(entry));
    }
  } catch (const std::exception& cause) {
    throw untouched(path, cause.what());
  }
  return manifest;
}

void write_in_folder(const fs::path& path, std::string_view text, const system::LockWait& wait) {
  std::error_code error;
  // is_symlink looks at the path itself, so a link whose target is missing is refused as well.
  if (fs::is_symlink(path, error)) {
    throw Error(
        fmt::format("{} is a link: nothing was written through it", system::display_path(path)));
  }
  system::write_output_file(path, text, wait);
}

void Manifest::write(const fs::path& folder, const system::LockWait& wait) const {
  // Made an array from the start: with no entries a default value would be written as null, which
  // `read` refuses.
  auto files = ordered_json::array();
  for (const auto& entry : m_entries) files.push_back(json_of(entry));
  ordered_json root = {{"version", k_version}, {"files", std::move(files)}};
  // Invalid UTF-8 becomes U+FFFD; the library's default would throw and leave the manifest
  // unwritten.
  auto text = root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  write_in_folder(folder / k_file_name, text, wait);
}

// The pointer goes into m_entries, so a later `put` may leave it dangling. It is null when the
// file is not listed.
const ManifestEntry* Manifest::find(std::string_view file) const {
  auto found = std::lower_bound(m_entries.begin(), m_entries.end(), file, by_file);
  return found != m_entries.end() && found->file == file ? &*found : nullptr;
}

void Manifest::put(ManifestEntry entry) {
  // Gives either the entry of that name or the place where it belongs, which keeps names sorted
  // and unique.
  auto found = std::lower_bound(m_entries.begin(), m_entries.end(), entry.file, by_file);
  if (found != m_entries.end() && found->file == entry.file) {
    *found = std::move(entry);
  } else {
    m_entries.insert(found, std::move(entry));
  }
}

FileState state_of(const Manifest& manifest, const fs::path& folder, const ManifestEntry& wanted) {
  auto path = folder / system::path_from_utf8(wanted.file);
  std::error_code error;
  // Does not follow links, so a link is seen as one and ends as EditedByHand below.
  auto status = fs::symlink_status(path, error);
  // Tested before `error`, which a missing file may set too. A listed file that was deleted is
  // also New.
  if (status.type() == fs::file_type::not_found) return FileState::New;
  if (error) throw Error("Failed to read " + system::display_path(path), Error(error.message()));
  const auto* entry = manifest.find(wanted.file);
  if (entry == nullptr || status.type() != fs::file_type::regular) return FileState::EditedByHand;
  std::string text;
  try {
    text = system::read_file(path);
  } catch (const std::exception& cause) {
    throw Error("Failed to read " + system::display_path(path), cause);
  }
  // Tested before the entry is compared, so a file edited by hand stays so even when its operation
  // changed as well.
  if (text::sha256_hex(text) != entry->file_hash) return FileState::EditedByHand;
  // `wanted` carries no file hash; with the recorded one filled in, the comparison turns on the
  // other members alone.
  auto same = wanted;
  same.file_hash = entry->file_hash;
  return same == *entry ? FileState::UpToDate : FileState::Changed;
}

std::string_view describe(FileState state) {
  switch (state) {
    case FileState::New:
      return "new";
    case FileState::UpToDate:
      return "up to date";
    case FileState::Changed:
      return "changed";
    case FileState::EditedByHand:
      return "edited by hand";
  }
  return "";
}

}  // namespace corvane_ai::commands::generate
