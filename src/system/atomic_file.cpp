#include "system/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "system/signal_cleanup.hpp"

namespace corvane_ai::system {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_unnamed_files{true};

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

fs::path sibling(const fs::path& target, const char* suffix) {
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return dir / ("." + target.filename().string() + suffix);
}

mode_t creation_mode(NewMode new_mode) { return new_mode == NewMode::Private ? 0600 : 0666; }

}  // namespace

struct FileReplacement::Turn {
  fs::path target;
  NewMode new_mode;
  RemovedOnSignal lock_file;
  // Named only while committing.
  RemovedOnSignal temporary;
  int lock_fd = -1;

  Turn(fs::path target_path, NewMode mode)
      : target(std::move(target_path)),
        new_mode(mode),
        lock_file(sibling(target, ".corvane-lock")),
        temporary(sibling(target, ".corvane-tmp")) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() { end(); }

  // Removed while still locked, so that a writer waiting for it sees it gone.
  void end() {
    if (lock_fd < 0) return;
    lock_file.remove();
    close(std::exchange(lock_fd, -1));
  }
};

namespace {

using Turn = FileReplacement::Turn;

// Makes the lock file at `name` and locks it: its descriptor, or -1 with errno
// set. A file that another writer locked or removed meanwhile, taking it for a
// killed run's leftover, is not this writer's: EAGAIN.
int make_lock_file(const char* name, mode_t mode) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat held {};
  struct stat named {};
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(name, &named) == 0 &&
      same_file(held, named)) {
    return fd;
  }
  close(fd);
  errno = EAGAIN;
  return -1;
}

// Waits until the writer holding the lock file at `name` ends its turn, then
// removes the file if the name still leads to it: a killed run's leftover.
// Never blocks on a FIFO, nor follows a link, which no writer makes.
void wait_for_turn_of(const fs::path& lock, LockWaiter& waiter) {
  const char* name = lock.c_str();
  auto failed = [&](int error) {
    return Error("Failed to wait for the lock file " + display_path(lock), errno_error(error));
  };
  int fd = open(name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;
    if (errno != ELOOP && errno != ENXIO) throw failed(errno);
    if (unlink(name) != 0 && errno != ENOENT) throw failed(errno);
    return;
  }
  OwnedDescriptor owned(fd);
  struct stat held {};
  if (fstat(fd, &held) != 0) throw failed(errno);
  if (held.st_uid != geteuid()) {
    throw Error("The lock file " + display_path(lock) +
                " belongs to another user, so it is not waited for");
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      waiter.pause();
    } else if (errno != EINTR) {
      throw failed(errno);
    }
  }
  struct stat named {};
  if (lstat(name, &named) == 0 && same_file(held, named)) unlink(name);
}

// Takes the turn of `path`: the lock on a sibling lock file that the writer
// makes and removes at the end of its turn. None, having changed nothing,
// when `refused` holds for the error of making it.
std::unique_ptr<Turn> take_turn(const fs::path& path, NewMode new_mode, bool (*refused)(int error),
                                const LockWait& wait) {
  auto turn = std::make_unique<Turn>(resolved(path), new_mode);
  const char* name = turn->lock_file.path().c_str();
  LockWaiter waiter(wait, turn->lock_file.path());
  while (true) {
    if (turn->lock_file.make([&] {
          turn->lock_fd = make_lock_file(name, creation_mode(new_mode));
          return turn->lock_fd >= 0;
        })) {
      return turn;
    }
    if (errno == EEXIST) {
      wait_for_turn_of(turn->lock_file.path(), waiter);
    } else if (errno != EAGAIN) {
      if (refused(errno)) return nullptr;
      fail_with_errno();
    }
  }
}

// Gives the new file the old one's mode and owner, or a new file's mode,
// writes `text` and flushes it to disk.
void fill(int fd, std::string_view text, const struct stat* old, NewMode new_mode) {
  // The umask must not narrow or widen the mode the file had.
  if (old != nullptr && fchmod(fd, old->st_mode & 07777) != 0) fail_with_errno();
  if (old == nullptr && new_mode == NewMode::Private && fchmod(fd, 0600) != 0) fail_with_errno();
  // Keeping the owner only works with the right to give files away; a file
  // of one's own needs nothing.
  if (old != nullptr && fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM) {
    fail_with_errno();
  }
  if (int error = write_all(fd, text); error != 0) throw errno_error(error);
  if (fsync(fd) != 0) fail_with_errno();
}

// Fills an unnamed file in the target's folder and links it in under the
// temporary name once whole: its descriptor. -1, having named nothing, where
// the file system makes no unnamed files or the file cannot be linked.
int stage_unnamed(Turn& turn, std::string_view text, const struct stat* old) {
  auto dir = turn.temporary.path().parent_path();
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, creation_mode(turn.new_mode));
  if (fd < 0) return -1;
  // Linked through its name in /proc or, without /proc, through the
  // descriptor itself, which takes the right to read any folder.
  auto proc_name = "/proc/self/fd/" + std::to_string(fd);
  const char* name = turn.temporary.path().c_str();
  try {
    fill(fd, text, old, turn.new_mode);
  } catch (...) {
    close(fd);
    throw;
  }
  if (!turn.temporary.make([&] {
        return linkat(AT_FDCWD, proc_name.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ||
               (errno == ENOENT && linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0);
      })) {
    close(fd);
    return -1;
  }
  return fd;
}

// Makes the temporary file and fills it: its descriptor.
int stage_named(Turn& turn, std::string_view text, const struct stat* old) {
  const char* name = turn.temporary.path().c_str();
  int fd = -1;
  if (!turn.temporary.make([&] {
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode(turn.new_mode));
        return fd >= 0;
      })) {
    fail_with_errno();
  }
  try {
    fill(fd, text, old, turn.new_mode);
  } catch (...) {
    close(fd);
    turn.temporary.remove();
    throw;
  }
  return fd;
}

// Puts the new content, whole and on disk, under the temporary name. Where
// the file system makes unnamed files, nothing partial ever has a name.
void stage(Turn& turn, std::string_view text, const struct stat* old) {
  // A killed run's leftover: no writer makes it outside its turn.
  if (unlink(turn.temporary.path().c_str()) != 0 && errno != ENOENT) fail_with_errno();
  int fd = g_unnamed_files ? stage_unnamed(turn, text, old) : -1;
  if (fd < 0) fd = stage_named(turn, text, old);
  if (close(fd) != 0) {
    turn.temporary.remove();
    fail_with_errno();
  }
}

void commit(Turn& turn, std::string_view text) {
  const char* target = turn.target.c_str();
  struct stat info {};
  bool existed = stat(target, &info) == 0;
  stage(turn, text, existed ? &info : nullptr);
  if (rename(turn.temporary.path().c_str(), target) != 0) {
    turn.temporary.remove();
    fail_with_errno();
  }
  turn.temporary.forget();
  // The rename itself lasts only once the directory is on disk.
  auto dir = turn.temporary.path().parent_path();
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  turn.end();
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
             bool (*refused)(int error), const LockWait& wait) {
  auto turn = take_turn(path, new_mode, refused, wait);
  if (!turn) return false;
  commit(*turn, text);
  return true;
}

}  // namespace

FileReplacement::FileReplacement(const fs::path& path, const LockWait& wait)
    : m_turn(take_turn(path, NewMode::Private, never, wait)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::commit(std::string_view text) {
  if (m_turn->lock_fd < 0) throw Error("the replacement was already committed");
  system::commit(*m_turn, text);
}

void use_unnamed_temporary_files(bool use) { g_unnamed_files = use; }

void replace_file(const fs::path& path, std::string_view text, const LockWait& wait) {
  replace(path, text, NewMode::Private, never, wait);
}

void write_output_file(const fs::path& path, std::string_view text, const LockWait& wait) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) fail_with_errno();
    replace(path, text, NewMode::Default, never, wait);
    return;
  }
  // Replacing a device or a FIFO with a regular file would, run as root, swap
  // out the device itself.
  if (!S_ISREG(info.st_mode) || !replace(path, text, NewMode::Default, refuses_new_files, wait)) {
    write_in_place(path, text);
  }
}

}  // namespace corvane_ai::system
