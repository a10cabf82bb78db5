#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane_ai::system {

// How long a writer waits for another writer's turn of a file (see
// FileReplacement), and what it says meanwhile. Empty members are the real
// steady clock and sleep.
struct LockWait {
  // An honest turn is a read, an edit and one flushed write: far less than
  // this even on a slow network file system, while a run stuck behind a
  // writer that never ends is still told so before its user gives up on it.
  std::chrono::nanoseconds limit = std::chrono::seconds(30);
  std::chrono::nanoseconds notice_after = std::chrono::seconds(1);
  // Told once, when the wait has lasted `notice_after`, the line to show.
  std::function<void(const std::string& message)> notice;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
};

// One writer's wait for the lock file at `lock`, from construction on.
class LockWaiter {
 public:
  LockWaiter(const LockWait& wait, std::filesystem::path lock);

  // Pauses before the next try, telling the notice once it is due. Throws an
  // Error naming the lock file once the limit has passed.
  void pause();

 private:
  std::chrono::steady_clock::time_point now() const;

  const LockWait& m_wait;
  std::filesystem::path m_lock;
  std::chrono::steady_clock::time_point m_start;
  bool m_noticed = false;
};

}  // namespace corvane_ai::system
