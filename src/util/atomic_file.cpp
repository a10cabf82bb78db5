#include "util/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.hpp"
#include "util/file.hpp"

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

void write_in_place(const fs::path& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_with_errno();
  if (int error = write_all(fd, text); error != 0) {
    close(fd);
    throw errno_error(error);
  }
  if (close(fd) != 0) fail_with_errno();
}

// How a new file's mode is chosen when there is no old one to copy.
enum class NewMode { Private, Default };

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

struct FileReplacement::Turn {
  fs::path target;
  fs::path temporary;
  NewMode new_mode = NewMode::Private;
  int fd = -1;

  Turn() = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  // Unlinked while still locked, so that a writer waiting for it sees it gone.
  ~Turn() {
    if (fd < 0) return;
    unlink(temporary.c_str());
    close(fd);
  }

  [[noreturn]] void abandon() {
    int saved = errno;
    unlink(temporary.c_str());
    close(fd);
    fd = -1;
    errno = saved;
    fail_with_errno();
  }
};

namespace {

using Turn = FileReplacement::Turn;

// Creates and locks the temporary file of `path`. None, having changed
// nothing, when `refused` holds for the error of creating it.
//
// A writer owns the temporary file it created, once it holds the lock and the
// name still leads to that file. Any other file found under that name is a
// killed run's leftover, or another writer's that it is about to rename or
// remove: it is removed under its lock and made anew, so that a new file takes
// the mode of a new file.
std::unique_ptr<Turn> take_turn(const fs::path& path, NewMode new_mode,
                                bool (*refused)(int error)) {
  auto turn = std::make_unique<Turn>();
  turn->target = resolved(path);
  turn->new_mode = new_mode;
  auto dir = turn->target.parent_path();
  if (dir.empty()) dir = ".";
  turn->temporary = dir / ("." + turn->target.filename().string() + ".corvane-tmp");
  const char* name = turn->temporary.c_str();
  while (true) {
    // Created under the umask like any new file; an old file's mode is copied
    // when committing.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  new_mode == NewMode::Private ? 0600 : 0666);
    bool made = fd >= 0;
    if (!made) {
      if (errno != EEXIST) {
        if (refused(errno)) return nullptr;
        fail_with_errno();
      }
      // Never blocks on a FIFO, nor follows a link.
      fd = open(name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        if (errno != ELOOP && errno != ENXIO) fail_with_errno();
        // Not a file any writer made: nobody holds it.
        if (unlink(name) != 0 && errno != ENOENT) fail_with_errno();
        continue;
      }
    }
    int locked = 0;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held {};
    struct stat named {};
    if (locked != 0 || fstat(fd, &held) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      fail_with_errno();
    }
    bool current = lstat(name, &named) == 0 && same_file(held, named);
    if (current && made) {
      turn->fd = fd;
      return turn;
    }
    if (current) unlink(name);
    close(fd);
  }
}

void commit(Turn& turn, std::string_view text) {
  const char* target = turn.target.c_str();
  struct stat info {};
  bool existed = stat(target, &info) == 0;
  // The umask must not narrow or widen the mode the file had.
  if (existed && fchmod(turn.fd, info.st_mode & 07777) != 0) turn.abandon();
  if (!existed && turn.new_mode == NewMode::Private && fchmod(turn.fd, 0600) != 0) {
    turn.abandon();
  }
  // Keeping the owner only works with the right to give files away; a file
  // of one's own needs nothing.
  if (existed && fchown(turn.fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) {
    turn.abandon();
  }
  if (int error = write_all(turn.fd, text); error != 0) {
    errno = error;
    turn.abandon();
  }
  if (fsync(turn.fd) != 0 || rename(turn.temporary.c_str(), target) != 0) turn.abandon();
  // The rename itself lasts only once the directory is on disk.
  auto dir = turn.temporary.parent_path();
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  // Renamed away, the file can end its turn.
  int fd = std::exchange(turn.fd, -1);
  if (close(fd) != 0) fail_with_errno();
}

bool never(int) { return false; }

// A directory without write permission, a read-only file system, or one that
// makes no files of its own (/proc) still lets an existing file be written.
bool refuses_new_files(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

// Replaces `path` as replace_file does. Returns false, having changed nothing,
// when `refused` holds for the error of creating the temporary file.
bool replace(const fs::path& path, std::string_view text, NewMode new_mode,
             bool (*refused)(int error)) {
  auto turn = take_turn(path, new_mode, refused);
  if (!turn) return false;
  commit(*turn, text);
  return true;
}

}  // namespace

FileReplacement::FileReplacement(const fs::path& path)
    : m_turn(take_turn(path, NewMode::Private, never)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::commit(std::string_view text) {
  if (m_turn->fd < 0) throw Error("the replacement was already committed");
  util::commit(*m_turn, text);
}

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

}  // namespace corvane_ai::util
