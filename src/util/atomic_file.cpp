#include "util/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "error.hpp"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane_ai::util {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_with_errno() { throw Error(std::strerror(errno)); }

// A link is followed to the file it names, so that the link stays a link;
// a link to a file not made yet names where to make it.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto target = fs::canonical(path, error);
  if (!error) return target;
  auto at = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
    auto next = fs::read_symlink(at, error);
    if (error) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

}  // namespace

#ifdef _WIN32

void replace_file(const fs::path& path, std::string_view text) {
  auto target = resolved(path);
  auto temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) throw Error("could not write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    throw Error(error.message());
  }
}

void write_output_file(const fs::path& path, std::string_view text) { replace_file(path, text); }

#else

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    auto n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with_errno();
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_in_place(const fs::path& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_with_errno();
  try {
    write_all(fd, text);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) fail_with_errno();
}

// How a new file's mode is chosen when there is no old one to copy.
enum class NewMode { Private, Default };

// Replaces `path` through a sibling temporary file. Returns false, having
// changed nothing, when `refused` holds for the error of creating that file.
bool replace(const fs::path& path, std::string_view text, NewMode new_mode,
             bool (*refused)(int error)) {
  auto target = resolved(path);
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";

  struct stat info {};
  bool existed = stat(target.c_str(), &info) == 0;

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = dir / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                       std::to_string(attempt));
    // Created under the umask like any new file; an old file's mode is copied below.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              new_mode == NewMode::Private ? 0600 : 0666);
    if (fd < 0 && refused(errno)) return false;
    if (fd < 0 && (errno != EEXIST || attempt == 100)) fail_with_errno();
  }
  auto abandon = [&] {
    int saved = errno;
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    errno = saved;
    fail_with_errno();
  };
  // The umask must not narrow or widen the mode the file had.
  if (existed && fchmod(fd, info.st_mode & 07777) != 0) abandon();
  if (!existed && new_mode == NewMode::Private && fchmod(fd, 0600) != 0) abandon();
  // Keeping the owner only works with the right to give files away; a file
  // of one's own needs nothing.
  if (existed && fchown(fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) abandon();
  try {
    write_all(fd, text);
  } catch (const Error&) {
    abandon();
  }
  if (fsync(fd) != 0) abandon();
  int closed = close(fd);
  fd = -1;
  if (closed != 0 || rename(temporary.c_str(), target.c_str()) != 0) abandon();
  // The rename itself lasts only once the directory is on disk.
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return true;
}

bool never(int) { return false; }

// A directory without write permission, a read-only file system, or one that
// makes no files of its own (/proc) still lets an existing file be written.
bool refuses_new_files(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

}  // namespace

void replace_file(const fs::path& path, std::string_view text) {
  replace(path, text, NewMode::Private, never);
}

void write_output_file(const fs::path& path, std::string_view text) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) fail_with_errno();
    replace(path, text, NewMode::Default, never);
    return;
  }
  // Replacing a device or a FIFO with a regular file would, run as root, swap
  // out the device itself.
  if (!S_ISREG(info.st_mode) || !replace(path, text, NewMode::Default, refuses_new_files)) {
    write_in_place(path, text);
  }
}

#endif

}  // namespace corvane_ai::util
