#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "system/lock_wait.hpp"

namespace corvane_ai::system {

// Replaces the content of the file at `path` (the target of a symbolic link)
// with `text` through a sibling temporary file renamed over it, so that an
// interrupted write leaves the old content whole. On Linux the new content is
// written to an unnamed file (O_TMPFILE) and named `.<name>.corvane-tmp` only
// once whole, just before the rename; on file systems without unnamed files
// the named file is written. Either is removed if SIGINT, SIGTERM or SIGHUP
// ends the run (see util/signal_cleanup.hpp). The file keeps its mode. Throws
// an Error with the system's reason. Another writer's turn is waited for as
// FileReplacement does.
void replace_file(const std::filesystem::path& path, std::string_view text,
                  const LockWait& wait = {});

// Writes a file the user named for a command's result. A regular file (or the
// target of a link to one) is replaced as replace_file does, and a new one is
// created as any new file would be (0666 less the umask). Anything else — a
// device, a FIFO — is written in place and never replaced, and so is a file in
// a directory that refuses new files. Throws an Error with the system's reason.
void write_output_file(const std::filesystem::path& path, std::string_view text,
                       const LockWait& wait = {});

// A replacement of a file that writers of the same file take in turn: from
// construction to `commit` no other FileReplacement of that file runs, so
// content read and edited in between loses no other writer's change. The turn
// is a lock the system drops however the process ends, on a sibling lock file
// `.<name>.corvane-lock` that the writer makes and removes (on Windows, that
// the system deletes). A signal that ends the run removes the lock file and
// any temporary file; a run that is killed outright leaves at most these,
// which the next run removes. A new file is made readable by its owner only;
// an existing one keeps its mode.
//
// Another writer's turn is waited for up to `wait.limit`, then the wait fails
// with an Error naming the lock file. A lock file that belongs to another
// user is never waited for, since that user's runs could hold it forever: the
// Error names it at once (not on Windows, where the system deletes it).
class FileReplacement {
 public:
  // Waits for the turn. Throws an Error with the system's reason.
  explicit FileReplacement(const std::filesystem::path& path, const LockWait& wait = {});
  // Ends the turn, changing nothing unless committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Replaces the file's content with `text`, as replace_file does, and ends
  // the turn. Throws an Error with the system's reason.
  void commit(std::string_view text);

  struct Turn;

 private:
  std::unique_ptr<Turn> m_turn;
};

#ifndef _WIN32
// Whether new content may be written to an unnamed file; on by default. Tests
// turn it off to take the way of file systems that have no unnamed files.
void use_unnamed_temporary_files(bool use);
#endif

}  // namespace corvane_ai::system
