// The Windows side of system/paths.hpp.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "system/paths.hpp"

namespace corvane_ai::system {

namespace {

// Lets callers of open_file read errno as they would after open(2). An error not listed here
// becomes EIO.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    // Told apart from a refusal: the remedy is to close another program.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// _O_EXCL counts only beside _O_CREAT, where an existing file makes the open fail. Without
// _O_CREAT a missing file is an error: _O_TRUNC alone gives TRUNCATE_EXISTING, while _O_CREAT |
// _O_TRUNC gives CREATE_ALWAYS, which makes the file or empties it.
DWORD disposition_of(int flags) {
  if (flags & _O_CREAT) {
    if (flags & _O_EXCL) return CREATE_NEW;
    return (flags & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
  return (flags & _O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

constexpr std::wstring_view k_extended = LR"(\\?\)";
constexpr std::wstring_view k_extended_unc = LR"(\\?\UNC\)";

// The plain path an extended-length one names: `\\?\C:\a` is `C:\a`,
// `\\?\UNC\server\share` is `\\server\share`. Any other is itself.
std::wstring without_extended_prefix(std::wstring text) {
  // The longer prefix goes first because it begins with the shorter one, which would turn a
  // share's path into the relative UNC\server\share.
  if (text.starts_with(k_extended_unc)) return LR"(\\)" + text.substr(k_extended_unc.size());
  if (text.starts_with(k_extended)) return text.substr(k_extended.size());
  return text;
}

// Room for the longest name Windows adds to a folder's path (8.3), as its
// folder calls count their limit.
constexpr std::size_t k_short_limit = MAX_PATH - 12;

}  // namespace

std::string display_path(const std::filesystem::path& path) {
  auto wide = without_extended_prefix(path.native());
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return utf8_path(wide);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  std::filesystem::path path =
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size());
  return without_extended_prefix(path.native());
}

std::wstring win32_path(const std::filesystem::path& path) {
  const auto& text = path.native();
  if (text.starts_with(k_extended)) return text;
  // A relative path is as long as the working directory makes it.
  DWORD size = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return text;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
  // The first call returned the size with the closing null, this one returns the length without
  // it. A result that still does not fit means the path grew between the calls, as when another
  // thread changes the working directory; the text is then used as given.
  if (size == 0 || size >= full.size()) return text;
  full.resize(size);
  // The limit is 260 - 12 = 248. A long text can still have a short full path, once its ".." parts
  // are resolved, and then the full path is what must be passed on.
  if (full.size() < k_short_limit) return text.size() < k_short_limit ? text : full;
  if (full.starts_with(LR"(\\)")) return std::wstring(k_extended_unc) + full.substr(2);
  return std::wstring(k_extended) + full;
}

bool same_name(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto a = left.generic_wstring();
  auto b = right.generic_wstring();
  // An ordinal comparison ignores case without regard to the user's locale.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

int open_file(const std::filesystem::path& path, int flags, int mode) {
  // _O_RDONLY is 0 and cannot be tested as a bit, so reading is the default.
  DWORD access = GENERIC_READ;
  if (flags & _O_WRONLY) access = GENERIC_WRITE;
  if (flags & _O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  // A file created with the default mode 0 lacks _S_IWRITE and becomes read-only, though this
  // first handle can still write to it.
  DWORD attributes =
      (flags & _O_CREAT) && !(mode & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE file = CreateFileW(win32_path(path).c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition_of(flags), attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                           flags & (_O_RDONLY | _O_WRONLY | _O_RDWR | _O_APPEND | _O_NOINHERIT));
  if (fd < 0) {
    // On success the descriptor owns the handle and closing it closes both; here the handle still
    // has no other owner.
    CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

}  // namespace corvane_ai::system
