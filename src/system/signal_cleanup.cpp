#include "system/signal_cleanup.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace corvane_ai::system {

namespace {

using Char = std::filesystem::path::value_type;

// A slot holds the name of a registered file, nothing, or k_busy while a
// thread makes or removes its file.
constexpr std::size_t k_slots = 32;
std::array<std::atomic<const Char*>, k_slots> g_slots{};
constexpr Char k_busy_mark = 0;
const Char* const k_busy = &k_busy_mark;
// Set by a handler before it reads the slots: a slot taken after that read
// would never be seen.
std::atomic<bool> g_ending{false};
// Set by a handler as it starts, before it waits for the Uninterrupted
// stretches running, so that none starts after it looked.
std::atomic<bool> g_stopping{false};
std::atomic<int> g_uninterrupted{0};
std::atomic<const SignalNote*> g_note{nullptr};

static_assert(std::atomic<const Char*>::is_always_lock_free &&
                  std::atomic<const SignalNote*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may use lock-free atomics only");

#ifdef _WIN32

void remove_file(const Char* name) { DeleteFileW(name); }

void write_text(int fd, std::string_view text) {
  _write(fd, text.data(), static_cast<unsigned>(text.size()));
}

// The console's handler runs on a thread of its own: there is nothing to hold
// back, it waits for any thread changing a slot.
class HeldBack {
 public:
  HeldBack() {}
};

[[noreturn]] void wait_for_the_end() {
  while (true) Sleep(INFINITE);
}

#else

void remove_file(const Char* name) { unlink(name); }

void write_text(int fd, std::string_view text) {
  auto ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

constexpr std::array k_signals{SIGINT, SIGTERM, SIGHUP};

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : k_signals) sigaddset(&set, signal);
  return set;
}

// The handled signals held back from this thread: its handler would wait for
// this very thread to finish changing a slot.
class HeldBack {
 public:
  HeldBack() {
    auto set = handled_signals();
    pthread_sigmask(SIG_BLOCK, &set, &m_saved);
  }
  ~HeldBack() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
  HeldBack(const HeldBack&) = delete;
  HeldBack& operator=(const HeldBack&) = delete;

 private:
  sigset_t m_saved;
};

// A handler on another thread ends the process once it has removed the files.
[[noreturn]] void wait_for_the_end() {
  while (true) pause();
}

#endif

void remove_registered_files() {
  g_stopping = true;
  while (g_uninterrupted.load() > 0) {
  }
  g_ending = true;
  for (auto& slot : g_slots) {
    auto* name = slot.load();
    while (name != nullptr) {
      if (name == k_busy) {
        name = slot.load();
      } else if (slot.compare_exchange_weak(name, nullptr)) {
        remove_file(name);
        break;
      }
    }
  }
}

// What a signal does before the process ends.
void clean_up() {
  remove_registered_files();
  if (const auto* note = g_note.load()) write_text(note->fd, note->text);
}

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    clean_up();
  }
  // The next handler, the system's, ends the process.
  return FALSE;
}

#else

void on_signal(int signal) {
  clean_up();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Held back while the handler runs; delivered, and deadly, when it returns.
  raise(signal);
}

#endif

}  // namespace

void install_signal_cleanup() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  // One handler at a time: a second would find the files taken and end the
  // process before the first has removed them.
  action.sa_mask = handled_signals();
  action.sa_flags = SA_RESTART;
  for (int signal : k_signals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
#endif
}

void set_signal_note(const SignalNote* note) { g_note = note; }

struct Uninterrupted::HeldBack {
  system::HeldBack held;
};

Uninterrupted::Uninterrupted() : m_held(std::make_unique<HeldBack>()) {
  ++g_uninterrupted;
  if (g_stopping) {
    --g_uninterrupted;
    wait_for_the_end();
  }
}

Uninterrupted::~Uninterrupted() { --g_uninterrupted; }

RemovedOnSignal::RemovedOnSignal(std::filesystem::path path) : m_path(std::move(path)) {}

RemovedOnSignal::~RemovedOnSignal() { forget(); }

bool RemovedOnSignal::make(const std::function<bool()>& make) {
  HeldBack held;
  for (std::size_t i = 0; i < k_slots && m_slot < 0; ++i) {
    const Char* free = nullptr;
    if (g_slots[i].compare_exchange_strong(free, k_busy)) m_slot = static_cast<int>(i);
  }
  if (g_ending) {
    // The handler may have read this slot already; the file is not made.
    if (m_slot >= 0) g_slots[m_slot] = nullptr;
    wait_for_the_end();
  }
  m_made = make();
  int saved = errno;
  if (m_slot >= 0) {
    g_slots[m_slot] = m_made ? m_path.c_str() : nullptr;
    if (!m_made) m_slot = -1;
  }
  errno = saved;
  return m_made;
}

void RemovedOnSignal::remove() {
  if (!m_made) return;
  HeldBack held;
  int saved = errno;
  const Char* name = m_path.c_str();
  if (m_slot >= 0 && !g_slots[m_slot].compare_exchange_strong(name, k_busy)) wait_for_the_end();
  remove_file(m_path.c_str());
  if (m_slot >= 0) g_slots[m_slot] = nullptr;
  m_made = false;
  m_slot = -1;
  errno = saved;
}

void RemovedOnSignal::forget() {
  if (!m_made) return;
  const Char* name = m_path.c_str();
  if (m_slot >= 0 && !g_slots[m_slot].compare_exchange_strong(name, nullptr)) wait_for_the_end();
  m_made = false;
  m_slot = -1;
}

}  // namespace corvane_ai::system
