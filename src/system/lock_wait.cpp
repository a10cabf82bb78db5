/*
 * Paces a writer's retries for a lock file; the caller makes its own try between pauses. The clock
 * starts at construction, and each pause checks the time waited against the limit, gives the
 * notice if it is due, then sleeps one step.
 */
#include "system/lock_wait.hpp"

#include <thread>
#include <utility>

#include "error.hpp"
#include "system/paths.hpp"

namespace corvane_ai::system {

namespace {

// Short against a turn, long enough not to spin.
constexpr std::chrono::milliseconds k_step{10};

std::string seconds_text(std::chrono::nanoseconds duration) {
  // Cut to tenths, not rounded: 1550 ms gives 15 tenths and "1.5 s", 30 s gives 300 and a plain
  // "30 s".
  auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  auto text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

}  // namespace

LockWaiter::LockWaiter(const LockWait& wait, std::filesystem::path lock)
    : m_wait(wait), m_lock(std::move(lock)), m_start(now()) {}

std::chrono::steady_clock::time_point LockWaiter::now() const {
  return m_wait.now ? m_wait.now() : std::chrono::steady_clock::now();
}

void LockWaiter::pause() {
  auto waited = now() - m_start;
  // Checked before the sleep, so a limit of zero throws at the first pause.
  if (waited >= m_wait.limit) {
    throw Error("Gave up after " + seconds_text(m_wait.limit) + " waiting for the lock file " +
                display_path(m_lock) + ", which another writer holds");
  }
  if (!m_noticed && waited >= m_wait.notice_after) {
    m_noticed = true;
    if (m_wait.notice) {
      m_wait.notice("Waiting for the lock file " + display_path(m_lock) +
                    ", which another writer holds (up to " + seconds_text(m_wait.limit) + ")");
    }
  }
  if (m_wait.sleep) {
    m_wait.sleep(k_step);
  } else {
    std::this_thread::sleep_for(k_step);
  }
}

}  // namespace corvane_ai::system
