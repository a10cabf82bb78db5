#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "service/transport.hpp"

namespace corvane_ai::service::retry {

// Retry messages go to a target of their own, outside the program's, so that
// the default verbose filter leaves them out.
inline constexpr std::string_view k_log_target = "http_retry";

inline constexpr int k_max_retries = 3;

// A server-announced wait longer than this ends the retries at once.
inline constexpr std::chrono::seconds k_max_retry_after{60};

struct Seams {
  std::function<void(std::chrono::nanoseconds)> sleep;
  // Uniform in [0, 1).
  std::function<double()> random;
  std::function<std::chrono::system_clock::time_point()> wall_now;
};

// The real sleep, random source and wall clock.
Seams default_seams();

// Whether an outcome is worth another try: 408, 429, 5xx and transient
// transport failures.
bool is_transient(const Outcome& outcome);

// The full-jitter wait before retry `n` (0-based) for a fraction in [0, 1).
std::chrono::nanoseconds backoff(int n, double fraction);

// The wait a reply's Retry-After asks for (delta seconds or an HTTP date);
// nothing when the header is absent or unreadable.
std::optional<std::chrono::nanoseconds> retry_after(const Reply& reply,
                                                    std::chrono::system_clock::time_point now);

// A duration as 412.5ms, 1.873s, 12µs or 0ns.
std::string display(std::chrono::nanoseconds duration);

// What the error of a failed request says of where it went.
struct Naming {
  // The URL (never its credentials or query) before the transport's reason;
  // off where the caller names it.
  bool url = true;
  // The configuration key the URL comes from, which the hints name.
  std::string_view setting;
};

// Sends `request` until it succeeds, fails for good or has been retried three
// times. Returns the last reply whatever its status; throws an Error for a
// transport failure ("Request failed after N retries" once retried), whose
// hints say what to check where the cause is one a wrong URL has.
Reply send(Transport& transport, const Request& request, const Seams& seams,
           const Naming& naming = {});

}  // namespace corvane_ai::service::retry
