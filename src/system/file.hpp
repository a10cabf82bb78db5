#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

// Whole reads and writes of descriptors and files. An interrupted call
// (EINTR) is resumed here, and nowhere else needs to care.
namespace corvane_ai::system {

// A descriptor this scope owns: closed when it ends.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd) : m_fd(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Opens a file for reading as system::open_file does, refusing a directory
// with EISDIR on every platform. Returns -1 with errno set.
int open_for_reading(const std::filesystem::path& path);

// Reads what is left on `fd` to its end. Throws an Error with the system's
// reason.
std::string read_all(int fd);

// What is left on a descriptor to its end, read once for a reader that only
// looks at it. A regular file is mapped instead of read: reading a large
// document into memory (pages zero-filled, then copied from the page cache)
// cost more than parsing it. A file shortened by another program while mapped
// ends the process with SIGBUS, as with any mapped file. Anything else, and
// every file on Windows, is read with read_all.
class FileContent {
 public:
  // Throws an Error with the system's reason.
  explicit FileContent(int fd);
  ~FileContent();
  FileContent(FileContent&& other) noexcept;
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  FileContent& operator=(FileContent&&) = delete;

  std::string_view text() const;

  // Gives the mapped pages of the text before `offset` back to the system, so
  // that a reader moving through a large document holds little more than
  // what it has made of it. Read again, they come back from the file.
  void release_before(std::size_t offset);

 private:
  void* m_map = nullptr;
  std::size_t m_map_size = 0;
  std::size_t m_offset = 0;  // where the rest starts in the mapping
  std::string m_read;
};

// How a reader of a large text says how far it has got: the text before the
// offset is not needed again, although reading it again must still work.
using ReadPast = std::function<void(std::size_t offset)>;

// The error of a file another program holds open without sharing what this
// one needs (Windows' sharing violation): what it kept the file from being
// ("read", "replaced") and, as a hint, what to do.
Error held_open_error(const std::filesystem::path& path, std::string_view kept_from);

// Reads the file at `path` whole. Throws an Error with the system's reason
// alone: each caller names the file in its own words (only the hint of a file
// held open names it, as held_open_error does).
std::string read_file(const std::filesystem::path& path);

// Why the file at `path` (links followed) is not one to read whole as an
// input of at most `max_size` bytes, a whole number of MiB: "not a regular
// file" or "larger than N MiB"; none when it is, or when it cannot be
// examined, which reading it then reports.
std::optional<std::string> input_file_problem(const std::filesystem::path& path,
                                              std::uintmax_t max_size);

// Reads the regular file at `path` whole, refusing as input_file_problem does:
// a FIFO or device is refused before it is opened, and opened without
// blocking should one replace the file meanwhile; reading stops past
// `max_size` bytes. Throws an Error with the reason alone.
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_size);

// Writes all of `text` to `fd`. Returns 0, or the errno value of the
// failure: EPIPE when the reader has gone, which a caller may take as no
// failure. Never throws.
int write_all(int fd, std::string_view text);

// What tells a file from another put at its path: its device, its file
// number there and its size.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` itself, a link not followed; none when
// there is no such file or it cannot be examined.
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// Whether two canonical paths lead to one file: the same path or, on
// Windows, where one file has names in other letter cases and short names,
// the same volume and file index.
bool same_file(const std::filesystem::path& left, const std::filesystem::path& right);

// Why a file cannot be written at `path`, or made there, as an errno value;
// 0 when it can. Nothing changes.
int write_problem(const std::filesystem::path& path);

// When the file at `path` is read-only (its attribute on Windows; on Unix no
// write permission for this user, or for anyone), what makes it writable, in
// the platform's words; none when it is writable or cannot be examined. A
// rewrite that replaces the file needs no such permission, and would drop it.
std::optional<std::string> how_to_make_writable(const std::filesystem::path& path);

}  // namespace corvane_ai::system
