#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "standin/service.hpp"

// corvane-ai-standin: a local stand-in for the AI service, for trying the
// tool without a tenant. Runs until interrupted.
namespace {

constexpr const char* k_usage =
    "Usage: corvane-ai-standin [--port N] [--job-duration-ms N] [--credits N]\n"
    "\n"
    "Answers the AI service's requests on http://127.0.0.1 with canned results.\n"
    "Point corvane-ai at it with PACT_BROKER_BASE_URL=<the printed URL> and any\n"
    "PACT_BROKER_TOKEN. Stops on SIGINT or SIGTERM.\n"
    "\n"
    "  --port N              listen on port N (default: a free port, printed on start)\n"
    "  --job-duration-ms N   how long each job runs (default: 1500)\n"
    "  --credits N           AI credits in all, one used per job (default: 100)\n";

// Accepts a whole decimal number from 0 to `max`: "80x" fails because `end` stops at the x, and
// 70000 fails for a port. A null `text` means the option came last without a value.
int number(const std::string& option, const char* text, long max) {
  char* end = nullptr;
  long value = text == nullptr ? -1 : std::strtol(text, &end, 10);
  if (text == nullptr || *text == '\0' || *end != '\0' || value < 0 || value > max) {
    throw std::invalid_argument(fmt::format("{} needs a number", option));
  }
  return static_cast<int>(value);
}

// Waits for Ctrl+C or a request to end the process.
#ifdef _WIN32
HANDLE g_stop = nullptr;

// TRUE marks the event as handled, so the default handler does not end the process before `wait`
// returns.
BOOL WINAPI on_console_event(DWORD) {
  SetEvent(g_stop);
  return TRUE;
}

class StopRequest {
 public:
  StopRequest() {
    // Manual reset: once set, the event stays set, even when that happens before `wait`.
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }
  void wait() { WaitForSingleObject(g_stop, INFINITE); }
};
#else
// Made before any thread starts: the signals are blocked in every thread and
// taken by sigwait alone.
class StopRequest {
 public:
  StopRequest() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
  }
  void wait() {
    int signal = 0;
    // A blocked signal stays pending, so one sent before this call is still taken.
    sigwait(&m_signals, &signal);
  }

 private:
  sigset_t m_signals;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  corvane_ai::standin::StandInOptions options{.version = CORVANE_STANDIN_VERSION};
  try {
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg == "-h" || arg == "--help") {
        std::fputs(k_usage, stdout);
        return 0;
      } else if (arg == "--port") {
        options.port = number(arg, i + 1 < argc ? argv[++i] : nullptr, 65535);
      } else if (arg == "--job-duration-ms") {
        options.job_duration =
            std::chrono::milliseconds(number(arg, i + 1 < argc ? argv[++i] : nullptr, 600000));
      } else if (arg == "--credits") {
        options.credits =
            static_cast<std::uint64_t>(number(arg, i + 1 < argc ? argv[++i] : nullptr, 1000000));
      } else {
        throw std::invalid_argument("unknown argument: " + arg);
      }
    }
  } catch (const std::exception& error) {
    fmt::print(stderr, "corvane-ai-standin: {}\n\n{}", error.what(), k_usage);
    return 2;
  }

  StopRequest stop;
  try {
    corvane_ai::standin::StandIn standin(options);
    fmt::print("corvane-ai-standin listening on {}\n", standin.base_url());
    std::fflush(stdout);
    stop.wait();
    fmt::print("corvane-ai-standin stopped\n");
  } catch (const std::exception& error) {
    fmt::print(stderr, "corvane-ai-standin: {}\n", error.what());
    return 1;
  }
  return 0;
}
