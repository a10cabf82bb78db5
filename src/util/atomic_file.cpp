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

// A link is followed to the file it names, so that the link stays a link.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto target = fs::canonical(path, error);
  return error ? path : target;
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

#else

void replace_file(const fs::path& path, std::string_view text) {
  auto target = resolved(path);
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";

  mode_t mode = 0600;
  struct stat info {};
  bool existed = stat(target.c_str(), &info) == 0;
  if (existed) mode = info.st_mode & 07777;

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = dir / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                       std::to_string(attempt));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
  if (fchmod(fd, mode) != 0) abandon();
  // Keeping the owner only works with the right to give files away; a file
  // of one's own needs nothing.
  if (existed && fchown(fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) abandon();
  for (std::size_t written = 0; written < text.size();) {
    auto n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon();
    }
    written += static_cast<std::size_t>(n);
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
}

#endif

}  // namespace corvane_ai::util
