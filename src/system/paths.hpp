#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include <fcntl.h>

#ifdef _WIN32
// Not inherited by child processes (the nearest to close-on-exec), and never
// the C runtime's CRLF translation.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#endif

namespace corvane_ai::system {

// The path as UTF-8 text, for messages and for the narrow file functions
// (open, stat, access): its own bytes on Unix; on Windows UTF-8, which the
// program's manifest makes the process code page (path::string() would
// convert to another encoding there).
inline std::string utf8_path(const std::filesystem::path& path) {
  auto text = path.u8string();
  return {text.begin(), text.end()};
}

// The path as UTF-8 text with forward slashes for separators (a backslash
// in a Unix file name stays), the form libgit2 takes on every platform.
inline std::string generic_utf8_path(const std::filesystem::path& path) {
  auto text = path.generic_u8string();
  return {text.begin(), text.end()};
}

// A path as messages show it: UTF-8, with the platform's one separator. On
// Windows that is a backslash, whichever the user typed, and an
// extended-length prefix (`\\?\`) is left out; on Unix the path is its own
// bytes, a backslash being a character of a name there.
#ifdef _WIN32
std::string display_path(const std::filesystem::path& path);
#else
inline std::string display_path(const std::filesystem::path& path) { return utf8_path(path); }
#endif

// A path from UTF-8 text (arguments, environment, files). On Windows a path
// made from a plain string would read it in another encoding, and a path
// given in extended-length form (`\\?\C:\...`, `\\?\UNC\server\share`) is
// read as the plain path it names, which the standard library's path
// functions understand; the system's calls get that form back through
// win32_path whenever the path needs it.
#ifdef _WIN32
std::filesystem::path path_from_utf8(std::string_view text);
#else
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size());
}
#endif

#ifdef _WIN32
// The path as Windows' wide-character calls take it: as it is while it is
// short; else absolute and normalised, in extended-length form while still
// long, so that a path past the old limit of 260 characters opens whether or
// not the system's long paths are switched on.
std::wstring win32_path(const std::filesystem::path& path);
#endif

// Whether two names of folder entries (or two roots) name the same entry:
// on Windows without regard to case, as its file systems read names, and
// either separator for a root's.
#ifdef _WIN32
bool same_name(const std::filesystem::path& left, const std::filesystem::path& right);
#else
inline bool same_name(const std::filesystem::path& left, const std::filesystem::path& right) {
  return left.native() == right.native();
}
#endif

// Whether two canonical paths are the same, name by name.
inline bool same_path(const std::filesystem::path& left, const std::filesystem::path& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), same_name);
}

// Whether `path` is `folder` or lies below it, both canonical.
inline bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto folder_end = folder.end();
  if (folder_end != folder.begin() && std::prev(folder_end)->empty()) --folder_end;  // "dir/"
  auto [end, rest] = std::mismatch(folder.begin(), folder_end, path.begin(), path.end(), same_name);
  return end == folder_end;
}

// Opens a file as open(2) does. On Windows the file is opened sharing
// everything, its deletion included: another writer replacing it at that
// moment would otherwise make it refuse access. Returns -1 with errno set.
#ifdef _WIN32
int open_file(const std::filesystem::path& path, int flags, int mode = 0);
#else
inline int open_file(const std::filesystem::path& path, int flags, int mode = 0) {
  return ::open(path.c_str(), flags, mode);
}
#endif

}  // namespace corvane_ai::system
