#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole reads and writes of descriptors and files. An interrupted call
// (EINTR) is resumed here, and nowhere else needs to care.
namespace corvane_ai::util {

// Opens a file for reading as util::open_file does, refusing a directory
// with EISDIR on every platform. Returns -1 with errno set.
int open_for_reading(const std::filesystem::path& path);

// Reads what is left on `fd` to its end. Throws an Error with the system's
// reason.
std::string read_all(int fd);

// Reads the file at `path` whole. Throws an Error with the system's reason
// alone: each caller names the file in its own words.
std::string read_file(const std::filesystem::path& path);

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

}  // namespace corvane_ai::util
