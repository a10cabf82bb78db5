/*
 * Repeats an HTTP request while its outcome looks temporary, and turns a final transport failure
 * into an error with hints. `send` drives the loop: each outcome goes through `is_transient`, then
 * the wait comes from `backoff` or, for some replies, from `retry_after`. Sleeping, randomness and
 * the wall clock come in through `Seams`, so a caller can replace them. The retry count is the
 * only state carried from one attempt to the next.
 */
#include "service/retry.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "error.hpp"
#include "logging/logging.hpp"
#include "service/curl_library.hpp"
#include "service/url.hpp"

namespace corvane_ai::service::retry {

using namespace std::chrono;

namespace {

constexpr double k_max_backoff_seconds = 1800;
// What a wait longer than any retry would take is reported as: far beyond
// the bound, yet safe to hold in nanoseconds.
constexpr hours k_far_too_long{24 * 365};

// The error of a request that got no usable reply after `attempts` tries,
// with what to check for the causes a wrong URL has.
Error failure_error(const Request& request, const TransportFailure& failure, int attempts,
                    const Naming& naming) {
  Error error(naming.url ? fmt::format("{}: {}", url::shown(request.url), failure.message)
                         : failure.message);
  if (!failure.hint.empty()) error.with_hint(failure.hint);
  // Returns before the URL is taken apart: `url::host` and `url::port` throw on text they cannot
  // parse, which would replace the transport's own reason.
  if (failure.cause == TransportFailure::Cause::Other) return error;
  auto where =
      naming.setting.empty() ? std::string("the URL") : fmt::format("`{}`", naming.setting);
  auto host = url::host(request.url);
  auto port = url::port(request.url);
  switch (failure.cause) {
    case TransportFailure::Cause::Refused:
      return error.with_hint(fmt::format(
          "nothing accepted a connection at {} port {} in {} attempt{}: is the port in {} right, "
          "and is the server running?",
          host, port, attempts, attempts == 1 ? "" : "s", where));
    case TransportFailure::Cause::UnknownHost:
      return error.with_hint(fmt::format(
          "no address was found for {}: is the host name in {} spelt right, and is this "
          "machine online?",
          host, where));
    case TransportFailure::Cause::NotTls:
      return error.with_hint(fmt::format(
          "the server at {} port {} answers in plain HTTP: should {} begin with http://, or is "
          "its port wrong?",
          host, port, where));
    case TransportFailure::Cause::NoReply:
      return error.with_hint(
          fmt::format("if the server at {} port {} speaks TLS, should {} begin with https://?",
                      host, port, where));
    case TransportFailure::Cause::Other:
      break;
  }
  return error;
}

}  // namespace

Seams default_seams() {
  return {
      .sleep = [](nanoseconds wait) { std::this_thread::sleep_for(wait); },
      .random =
          [] {
            // One engine per thread, seeded on its first use, so concurrent callers share no
            // generator state and need no lock.
            static thread_local std::mt19937_64 engine{std::random_device{}()};
            return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
          },
      .wall_now = [] { return system_clock::now(); },
  };
}

bool is_transient(const Outcome& outcome) {
  // The transport has already judged its own failures; only replies are judged by status here, and
  // every 5xx counts, 501 included.
  if (const auto* failure = std::get_if<TransportFailure>(&outcome)) return failure->transient;
  int status = std::get<Reply>(outcome).status;
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

nanoseconds backoff(int n, double fraction) {
  // The base doubles from one second: `send` passes 0 to 2, giving bases of 1, 2 and 4 s, so a
  // fraction of 0.5 at n = 2 waits 2 s. The cap matters only from n = 11, where 2048 is cut to
  // 1800.
  double base = std::min(std::ldexp(1.0, n), k_max_backoff_seconds);
  double wait = std::min(base * fraction, k_max_backoff_seconds);
  return duration_cast<nanoseconds>(duration<double>(wait));
}

std::optional<nanoseconds> retry_after(const Reply& reply, system_clock::time_point now) {
  auto value = service::header_value(reply.headers, "Retry-After");
  if (!value || value->empty()) return std::nullopt;
  if (std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More digits than any sensible wait: treat as far too long.
    if (value->size() > 9) return k_far_too_long;
    // At most nine digits get here, so the largest value is 999,999,999 s, about 1e18 ns, which
    // fits the signed 64-bit count.
    return seconds(std::stoll(std::string(*value)));
  }
  time_t when = curl().getdate(std::string(*value).c_str(), nullptr);
  // A negative result is how libcurl reports a date it cannot parse, and `send` then keeps its own
  // backoff.
  if (when < 0) return std::nullopt;
  // Compared in whole seconds first: the clock's nanoseconds cannot hold a
  // date past the year 2262.
  auto now_seconds = duration_cast<seconds>(now.time_since_epoch()).count();
  if (when - now_seconds > duration_cast<seconds>(k_far_too_long).count()) return k_far_too_long;
  auto wait = system_clock::from_time_t(when) - now;
  // A date already past gives zero, meaning retry at once, not a negative wait.
  return std::max(nanoseconds::zero(), duration_cast<nanoseconds>(wait));
}

std::string display(nanoseconds duration) {
  struct Unit {
    std::int64_t size;
    int digits;
    const char* name;
  };
  static constexpr Unit k_units[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  auto count = duration.count();
  for (const auto& unit : k_units) {
    // The last unit takes whatever is left, so zero comes out as 0ns.
    if (count < unit.size && unit.size != 1) continue;
    auto text = fmt::format("{}", count / unit.size);
    if (auto rest = count % unit.size; rest != 0) {
      // Padding keeps the leading zeros of the remainder: 1,050,000 ns is 1 ms and 50,000 over,
      // padded to 050000 and trimmed to 1.05ms. Unpadded it would read 1.5ms.
      auto fraction = fmt::format("{:0{}}", rest, unit.digits);
      fraction.erase(fraction.find_last_not_of('0') + 1);
      text += "." + fraction;
    }
    return text + unit.name;
  }
  return "0ns";
}

Reply send(Transport& transport, const Request& request, const Seams& seams, const Naming& naming) {
  int retries = 0;
  for (;;) {
    Outcome outcome = transport.perform(request);
    // Three retries make at most four attempts; after that even a transient outcome falls through
    // to the return or throw below.
    if (retries < k_max_retries && is_transient(outcome)) {
      auto wait = backoff(retries, seams.random());
      if (const auto* reply = std::get_if<Reply>(&outcome);
          reply != nullptr && (reply->status == 429 || reply->status == 503)) {
        if (auto asked = retry_after(*reply, seams.wall_now())) {
          // The caller gets the 429 or 503 itself instead of a long block. A wait of exactly 60 s
          // is still honoured.
          if (*asked > k_max_retry_after) return std::move(std::get<Reply>(outcome));
          // The server's wait replaces the jittered one even when it is shorter.
          wait = *asked;
        }
      }
      // Logged before the count goes up, so the first retry appears as #0.
      CORVANE_WARN(k_log_target, "Retry attempt #{}. Sleeping {} before the next attempt", retries,
                   display(wait));
      seams.sleep(wait);
      ++retries;
      continue;
    }
    if (auto* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
    auto cause = failure_error(request, std::get<TransportFailure>(outcome), retries + 1, naming);
    if (retries == 0) throw cause;
    // The last attempt's error is kept as the cause, so its message and hints are not lost behind
    // the retry count.
    throw Error(fmt::format("Request failed after {} retries", retries), cause);
  }
}

}  // namespace corvane_ai::service::retry
