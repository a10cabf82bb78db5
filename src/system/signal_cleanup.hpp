#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

// Files a run makes for a moment beside the user's own (a replacement's lock
// and temporary file) are removed when SIGINT, SIGTERM or SIGHUP ends the run,
// so that an interrupted command leaves nothing behind.
namespace corvane_ai::system {

// Installs the handlers that remove the files of every living
// RemovedOnSignal and then end the process by the same signal, as if there
// were no handler: a shell reports 130, 143 or 129. A signal the process was
// started ignoring (nohup) stays ignored. On Windows the console's handler of
// Ctrl-C, Ctrl-Break and closing removes them before the process ends as
// usual. Called once, by the entry point; without it nothing is removed.
void install_signal_cleanup();

// Text a signal ending the process writes to a terminal once the files are
// removed: the erasing of a line drawn there (a spinner's), which the shell's
// prompt would otherwise follow.
struct SignalNote {
  int fd = -1;
  std::string_view text;
};
// `note` is written from now on, until replaced; nullptr writes nothing. It
// must outlive its use. A draw that the note must follow is an Uninterrupted
// stretch, so the note is never written before it.
void set_signal_note(const SignalNote* note);

// One file that a signal ending the process must remove, from `make` until
// `remove` or `forget`. The file's name must stay this process's own
// meanwhile: nobody else may remove it or make another under that name.
//
// Each step runs with the signals held back from its thread, and a handler
// running on another thread waits for it, so the handler never finds a file
// made but not yet known, nor removes a name already given up. A handler that
// has taken the file first is ending the process: `remove` and `forget` then
// wait for that end instead of returning.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(std::filesystem::path path);
  // Forgets the file.
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Runs `make`, which makes the file and returns whether it did (errno, set
  // by `make`, is kept) and must not throw, and registers the file if made.
  // A process holding more than a few dozen files at once leaves the others
  // behind.
  bool make(const std::function<bool()>& make);
  // Removes the file now.
  void remove();
  // The file is gone by other means, renamed away say.
  void forget();

 private:
  std::filesystem::path m_path;
  bool m_made = false;
  int m_slot = -1;
};

// A stretch of work that a signal does not cut short: several files written
// that must agree (a test and the record of it). A signal arriving meanwhile
// ends the process once every such stretch has ended; one begun after the
// signal arrived waits for that end instead.
class Uninterrupted {
 public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;

 private:
  struct HeldBack;
  std::unique_ptr<HeldBack> m_held;
};

}  // namespace corvane_ai::system
