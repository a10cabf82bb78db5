/*
 * Reads and writes through raw descriptors, looping because one system call may handle only part
 * of the data. Opening reports failure through errno, which read_file turns into an Error.
 * FileContent prefers a private mapping and falls back to read_all, so its text lives in one of
 * two places, and a null m_map tells that it is m_read.
 */
#include "util/file.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.hpp"
#include "util/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace corvane_ai::util {

namespace {

// Windows counts the bytes of one read or write in an unsigned int.
std::size_t chunk(std::size_t size) { return std::min<std::size_t>(size, 1U << 30); }

}  // namespace

int open_for_reading(const std::filesystem::path& path) {
  int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Windows refuses to open a folder at all, as if access were denied.
    int error = errno;
    std::error_code ignored;
    // The saved value is used because the directory test may itself change errno.
    errno = error == EACCES && std::filesystem::is_directory(path, ignored) ? EISDIR : error;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Set after the close, which may overwrite errno.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

std::string read_all(int fd) {
  // A regular file's size sizes the buffer once (one byte more, to see the
  // end without growing).
  std::string text;
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // For a file of 100 bytes the buffer is 101: one read can bring all 100, the next returns 0 and
  // nothing has grown. A file that gets longer meanwhile is still read to its end, by doubling.
  text.resize(regular ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
  std::size_t used = 0;
  while (true) {
    if (used == text.size()) text.resize(text.size() * 2);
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

FileContent::FileContent(int fd) {
#ifndef _WIN32
  struct stat info {};
  auto offset = ::lseek(fd, 0, SEEK_CUR);
  // An empty file goes to read_all, as mmap refuses a length of zero. Mapping leaves the
  // descriptor's position alone, while read_all moves it to the end.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && offset >= 0 && offset < info.st_size) {
    m_map_size = static_cast<std::size_t>(info.st_size);
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // every page now: one call instead of a fault per few pages
#endif
    // Mapped from the file's start, since mmap takes only page-aligned offsets; m_offset then
    // skips what lies before the descriptor's position.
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

// The null left in the source keeps its destructor from unmapping pages owned here now. Call
// text() again after a move: a short m_read may have been stored inside the old object.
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
  // Rounded down so that the page holding the first byte still needed stays: with 4096-byte pages,
  // m_offset 100 and offset 5000, 5100 becomes 4096. The clamp keeps an offset past the end inside
  // the mapping.
  auto end = (m_offset + std::min(offset, m_map_size - m_offset)) / page * page;
  // Only a hint: the text is intact whether or not the pages go.
  if (end > 0) madvise(m_map, end, MADV_DONTNEED);
#else
  (void)offset;
#endif
}

std::string read_file(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  if (fd < 0) throw errno_error(errno);
  // Closes the descriptor when read_all throws, too.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return read_all(fd);
}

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
  // Access 0 asks for attributes only, and the backup flag is what lets a folder be opened as
  // well.
  HANDLE handle = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  // Widened before the shift, or the high half would be lost: high 1 and low 5 give 4294967301.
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

}  // namespace corvane_ai::util
