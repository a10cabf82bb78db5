/*
 * Opens, reads, writes and examines files, with one loop for reading and one for writing that
 * resume after EINTR and split large transfers. read_file and read_regular_file give the opened
 * descriptor to an OwnedDescriptor and collect its bytes through read_up_to; FileContent maps a
 * regular file and falls back to the same loop. These readers throw an Error, while
 * open_for_reading reports through errno, which a caller must take before another call changes it.
 * The path checks only query the system.
 */
#include "system/file.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.hpp"
#include "system/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace corvane_ai::system {

namespace {

// Windows counts the bytes of one read or write in an unsigned int.
std::size_t chunk(std::size_t size) { return std::min<std::size_t>(size, 1U << 30); }

// What is left on `fd` to its end, or its first `limit` + 1 bytes when there
// are more.
std::string read_up_to(int fd, std::size_t limit) {
  // A regular file's size sizes the buffer once (one byte more, to see the
  // end without growing).
  std::string text;
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const std::size_t most = limit + 1;
  // A regular file of 10 bytes gets 11: the first read fills 10, the second has one byte of room
  // and returns 0, which is the end. A pipe starts at 65536 and doubles. Neither goes past limit +
  // 1, a length that tells the caller there was more than it allows.
  text.resize(std::min(regular ? static_cast<std::size_t>(info.st_size) + 1 : 65536, most));
  std::size_t used = 0;
  while (true) {
    if (used == text.size()) {
      if (used == most) break;
      text.resize(std::min(text.size() * 2, most));
    }
    auto count = ::read(fd, text.data() + used, chunk(text.size() - used));
    if (count < 0) {
      if (errno == EINTR) continue;
      throw errno_error(errno);
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  text.resize(used);
  return text;
}

// The Error of a failed open of the file at `path`. Windows' sharing
// violation (EBUSY from open_file) has a remedy of its own.
Error open_error(const std::filesystem::path& path, int error) {
#ifdef _WIN32
  if (error == EBUSY) return held_open_error(path, "read");
#else
  (void)path;
#endif
  return errno_error(error);
}

}  // namespace

Error held_open_error(const std::filesystem::path& path, std::string_view kept_from) {
  return Error(fmt::format("another program holds the file open, which keeps it from being {}",
                           kept_from))
      .with_hint(
          fmt::format("close the program that holds {} open and run again", display_path(path)));
}

int open_for_reading(const std::filesystem::path& path) {
  int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Windows refuses to open a folder at all, as if access were denied.
    int error = errno;
    std::error_code ignored;
    // errno is set last because is_directory may change it.
    errno = error == EACCES && std::filesystem::is_directory(path, ignored) ? EISDIR : error;
    return -1;
  }
  // Unix opens a folder for reading without complaint and only the read would fail, so the open
  // descriptor is examined here.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// One below the largest size, since read_up_to adds one to its limit and would otherwise wrap to
// 0.
std::string read_all(int fd) { return read_up_to(fd, std::numeric_limits<std::size_t>::max() - 1); }

FileContent::FileContent(int fd) {
#ifndef _WIN32
  struct stat info {};
  auto offset = ::lseek(fd, 0, SEEK_CUR);
  // A pipe has no offset (lseek gives -1), and an empty file or one already at its end has nothing
  // to map; these go to read_all instead.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && offset >= 0 && offset < info.st_size) {
    m_map_size = static_cast<std::size_t>(info.st_size);
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // every page now: one call instead of a fault per few pages
#endif
    // Mapped from byte 0 because mmap takes only page-aligned offsets; m_offset skips what was
    // already read. The descriptor's own offset does not move, so after a failed mapping read_all
    // still starts at the right place.
    void* map = mmap(nullptr, m_map_size, PROT_READ, flags, fd, 0);
    if (map != MAP_FAILED) {
      m_map = map;
      m_offset = static_cast<std::size_t>(offset);
      return;
    }
    m_map_size = 0;
  }
#endif
  m_read = read_all(fd);
}

FileContent::~FileContent() {
#ifndef _WIN32
  if (m_map != nullptr) munmap(m_map, m_map_size);
#endif
}

// The source gives up its mapping, so only one destructor unmaps it. A view from text() into the
// mapping survives the move; one into m_read may not, since a short string can keep its bytes
// inside the object.
FileContent::FileContent(FileContent&& other) noexcept
    : m_map(std::exchange(other.m_map, nullptr)),
      m_map_size(std::exchange(other.m_map_size, 0)),
      m_offset(other.m_offset),
      m_read(std::move(other.m_read)) {}

std::string_view FileContent::text() const {
  if (m_map == nullptr) return m_read;
  return {static_cast<const char*>(m_map) + m_offset, m_map_size - m_offset};
}

void FileContent::release_before(std::size_t offset) {
#ifndef _WIN32
  if (m_map == nullptr) return;
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // `offset` counts from the start of text(), so m_offset is added, and the sum is rounded down to
  // spare the page still in use: with 4096-byte pages, m_offset 100 and offset 9000 give 9100,
  // hence 8192.
  auto end = (m_offset + std::min(offset, m_map_size - m_offset)) / page * page;
  // Only a hint: the text is intact whether or not the pages go.
  if (end > 0) madvise(m_map, end, MADV_DONTNEED);
#else
  (void)offset;
#endif
}

OwnedDescriptor::~OwnedDescriptor() { ::close(m_fd); }

std::string read_file(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  if (fd < 0) throw open_error(path, errno);
  OwnedDescriptor owned(fd);
  return read_all(fd);
}

namespace {

std::optional<std::string> input_problem(bool regular, std::uintmax_t size,
                                         std::uintmax_t max_size) {
  if (!regular) return "not a regular file";
  if (size > max_size) return fmt::format("larger than {} MiB", max_size >> 20);
  return std::nullopt;
}

#ifdef _WIN32
constexpr int k_no_blocking = 0;  // no FIFO or terminal is opened by name there
#else
// Without O_NONBLOCK, opening a FIFO that no one writes to would wait for a writer; O_NOCTTY keeps
// an opened terminal from becoming the process's controlling one.
constexpr int k_no_blocking = O_NONBLOCK | O_NOCTTY;
#endif

}  // namespace

std::optional<std::string> input_file_problem(const std::filesystem::path& path,
                                              std::uintmax_t max_size) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error) return std::nullopt;
  bool regular = std::filesystem::is_regular_file(status);
  // file_size fails for anything but a regular file, so 0 stands in; input_problem judges the type
  // first and never looks at it.
  return input_problem(regular, regular ? std::filesystem::file_size(path, error) : 0, max_size);
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_size) {
  if (auto problem = input_file_problem(path, max_size)) throw Error(*problem);
  int fd = open_file(path, O_RDONLY | O_CLOEXEC | k_no_blocking);
  if (fd < 0) throw open_error(path, errno);
  OwnedDescriptor owned(fd);
  struct stat info {};
  // Asked of the descriptor, so the answer holds for the file actually opened, even if the path
  // was given another one since the first check.
  if (fstat(fd, &info) != 0) throw errno_error(errno);
  if (auto problem = input_problem(S_ISREG(info.st_mode), static_cast<std::uintmax_t>(info.st_size),
                                   max_size)) {
    throw Error(*problem);
  }
  // The file may grow after fstat: one byte past the cap is enough to know.
  auto text = read_up_to(fd, max_size);
  // With a cap of 1048576, a file that grew yields at most 1048577 bytes, and that one extra byte
  // gets it refused here.
  if (auto problem = input_problem(true, text.size(), max_size)) throw Error(*problem);
  return text;
}

// Each pass drops what the system took: a write of 100 bytes that takes 60 leaves 40 for the next.
// After a failure, part of the text may already be written.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    auto count = ::write(fd, text.data(), chunk(text.size()));
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
#ifdef _WIN32
  // No access right is requested, which is enough to read the file's information and avoids a
  // clash with a program that holds it unshared. The flags open a link itself and let a folder be
  // opened.
  HANDLE handle = CreateFileW(
      win32_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  auto wide = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
  return FileIdentity{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                      wide(info.nFileSizeHigh, info.nFileSizeLow)};
#else
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size)};
#endif
}

bool same_file(const std::filesystem::path& left, const std::filesystem::path& right) {
  if (same_path(left, right)) return true;
#ifdef _WIN32
  auto a = identity_of(left);
  auto b = identity_of(right);
  // Sizes are not compared, since a file being written can change size between the two queries.
  return a && b && a->device == b->device && a->number == b->number;
#else
  return false;
#endif
}

#ifdef _WIN32
// Through the wide-character calls, which take long paths: the C runtime's
// stat and access refuse a path past 260 characters.
int write_problem(const std::filesystem::path& path) {
  if (path.empty()) return ENOENT;
  DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
  }
  auto error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return EACCES;
  auto parent = path.parent_path();
  if (parent.empty()) parent = ".";
  // A folder's read-only attribute keeps no file from being made in it.
  DWORD folder = GetFileAttributesW(win32_path(parent).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return (folder & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}
#else
int write_problem(const std::filesystem::path& path) {
  if (path.empty()) return ENOENT;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  auto parent = path.parent_path();
  if (parent.empty()) parent = ".";
  if (::stat(parent.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // Making a file needs both rights on its folder: writing to add the name, searching to reach it.
  return ::access(parent.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}
#endif

std::optional<std::string> how_to_make_writable(const std::filesystem::path& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return std::nullopt;
  }
  return fmt::format("clear its read-only attribute (attrib -r \"{}\")", display_path(path));
#else
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  // Root passes access even for mode 0444, so the bits are tested first and such a file counts as
  // read-only for every user. errno is read only once access has failed.
  bool writable = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                  (access(path.c_str(), W_OK) == 0 || (errno != EACCES && errno != EROFS));
  if (writable) return std::nullopt;
  return fmt::format("give it write permission (chmod u+w '{}')", display_path(path));
#endif
}

}  // namespace corvane_ai::system
