// The Windows side of system/paths.hpp.
#include <cerrno>
#include <cstdint>

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "system/paths.hpp"

namespace corvane_ai::system {

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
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

DWORD disposition_of(int flags) {
  if (flags & _O_CREAT) {
    if (flags & _O_EXCL) return CREATE_NEW;
    return (flags & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
  return (flags & _O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

}  // namespace

bool same_name(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto a = left.generic_wstring();
  auto b = right.generic_wstring();
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

int open_file(const std::filesystem::path& path, int flags, int mode) {
  DWORD access = GENERIC_READ;
  if (flags & _O_WRONLY) access = GENERIC_WRITE;
  if (flags & _O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  DWORD attributes =
      (flags & _O_CREAT) && !(mode & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE file =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition_of(flags), attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                           flags & (_O_RDONLY | _O_WRONLY | _O_RDWR | _O_APPEND | _O_NOINHERIT));
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

}  // namespace corvane_ai::system
