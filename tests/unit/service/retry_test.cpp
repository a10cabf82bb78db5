/*
 * Checks when a request is tried again, how long the wait before it is, and what the caller gets
 * in the end, without a network or real sleeping. The helpers that classify outcomes, compute
 * waits and print durations are tested alone first, then together through send. There,
 * ScriptedTransport plays the network and Recorder supplies the sleep, random and wall clock
 * seams, so the expected waits are exact numbers. A script's position does not go back, so each
 * send gets a new transport, while a Recorder used again keeps its earlier sleeps until they are
 * cleared.
 */
#include "service/retry.hpp"

#include <gtest/gtest.h>

#include "error.hpp"
#include "logging/capture.hpp"

namespace corvane_ai::service::retry {
namespace {

using namespace std::chrono;

// Hands out scripted outcomes in order and counts the attempts.
class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(std::vector<Outcome> outcomes) : m_outcomes(std::move(outcomes)) {}
  // at() throws when send asks for more outcomes than were scripted, so an attempt too many fails
  // the test instead of reading past the end. The attempt is counted before the lookup.
  Outcome perform(const Request&) override { return m_outcomes.at(m_attempts++); }
  std::size_t attempts() const { return m_attempts; }

 private:
  std::vector<Outcome> m_outcomes;
  std::size_t m_attempts = 0;
};

Reply reply(int status, service::Headers headers = {}) {
  return Reply{status, std::move(headers), ""};
}

// The seams hold a pointer to this Recorder, so it has to outlive them and stay where it is. The
// default fraction of 0.5 halves the full backoff: 500 ms, 1 s, 2 s.
struct Recorder {
  std::vector<nanoseconds> sleeps;
  system_clock::time_point wall = sys_days(2025y / May / 1);
  Seams seams(double fraction = 0.5) {
    return {.sleep = [this](nanoseconds wait) { sleeps.push_back(wait); },
            .random = [fraction] { return fraction; },
            .wall_now = [this] { return wall; }};
  }
};

// The values 599 and 600 mark the upper edge of the server errors. For a transport failure no
// status exists, and its own flag decides.
TEST(Retry, Classification) {
  for (int status : {408, 429, 500, 503, 599}) EXPECT_TRUE(is_transient(reply(status))) << status;
  for (int status : {200, 204, 101, 302, 400, 401, 404, 409, 600}) {
    EXPECT_FALSE(is_transient(reply(status))) << status;
  }
  EXPECT_TRUE(is_transient(TransportFailure{true, "timed out"}));
  EXPECT_FALSE(is_transient(TransportFailure{false, "bad certificate"}));
}

// The wait is the fraction times 2^n seconds: backoff(2, 0.25) is 0.25 * 4 s = 1 s. The power is
// capped before the fraction is applied, so backoff(40, 0.5) is half of 1800 s. Uncapped, 2^40
// seconds would not fit in 64-bit nanoseconds.
TEST(Retry, FullJitterBackoffIsCapped) {
  EXPECT_EQ(backoff(0, 0.0), 0s);
  EXPECT_EQ(backoff(0, 0.5), 500ms);
  EXPECT_EQ(backoff(1, 0.5), 1s);
  EXPECT_EQ(backoff(2, 0.25), 1s);
  EXPECT_LT(backoff(2, 0.999999), 4s);
  EXPECT_EQ(backoff(40, 0.5), 900s);
}

// The unit is the largest one that gives at least 1, and trailing zeros are dropped. Zero has no
// such unit and is shown in nanoseconds.
TEST(Retry, DurationDisplay) {
  EXPECT_EQ(display(412500us), "412.5ms");
  EXPECT_EQ(display(1873ms), "1.873s");
  EXPECT_EQ(display(2s), "2s");
  EXPECT_EQ(display(12us), "12µs");
  EXPECT_EQ(display(7ns), "7ns");
  EXPECT_EQ(display(0ns), "0ns");
  EXPECT_EQ(display(1000000001ns), "1.000000001s");
}

TEST(Retry, RetryAfterSecondsOrDate) {
  auto now = system_clock::from_time_t(1746091800);  // Thu, 01 May 2025 09:30:00 GMT
  // The header name is matched without regard to case. A date becomes its distance from now,
  // 09:30:20 - 09:30:00 = 20 s, and one in the past gives zero, not a negative wait.
  EXPECT_EQ(retry_after(reply(503, {{"retry-after", "7"}}), now), 7s);
  EXPECT_EQ(retry_after(reply(503, {{"Retry-After", "Thu, 01 May 2025 09:30:20 GMT"}}), now), 20s);
  EXPECT_EQ(retry_after(reply(503, {{"Retry-After", "Thu, 01 May 2025 09:00:00 GMT"}}), now), 0s);
  EXPECT_EQ(retry_after(reply(503), now), std::nullopt);
  EXPECT_EQ(retry_after(reply(503, {{"Retry-After", "soon"}}), now), std::nullopt);
  // This number does not fit in 64 bits, yet it has to come back as a long wait. An empty result
  // would mean that the server named no wait, and send would retry with its own backoff.
  EXPECT_GT(retry_after(reply(503, {{"Retry-After", "99999999999999999999"}}), now), 60s);
  // Past what the clock's nanoseconds hold.
  EXPECT_GT(retry_after(reply(503, {{"Retry-After", "Fri, 01 Jan 2300 00:00:00 GMT"}}), now), 60s);
  EXPECT_GT(retry_after(reply(503, {{"Retry-After", "Sat, 01 Jan 9999 00:00:00 GMT"}}), now), 60s);
}

// A wait beyond the bound, as seconds or as a date however far, ends the
// retries at once with the reply.
TEST(Retry, AWaitBeyondTheBoundGivesUp) {
  for (const char* asked : {"61", "99999999999999999999", "Fri, 01 Jan 2300 00:00:00 GMT"}) {
    Recorder recorder;
    // The 200 is there to be missed: a retry would return it in place of the 503. The smallest
    // case, 61, is one second over the bound of 60.
    ScriptedTransport transport({reply(503, {{"Retry-After", asked}}), reply(200)});
    EXPECT_EQ(send(transport, {}, recorder.seams()).status, 503) << asked;
    EXPECT_EQ(transport.attempts(), 1u) << asked;
    EXPECT_TRUE(recorder.sleeps.empty()) << asked;
  }
}

TEST(Retry, TransientOutcomesAreRetriedThreeTimesWithWarnings) {
  Recorder recorder;
  ScriptedTransport transport(
      {reply(503), TransportFailure{true, "connection reset"}, reply(429), reply(200)});
  logging::Capture capture(std::string(k_log_target) + "=warn");
  EXPECT_EQ(send(transport, {}, recorder.seams()).status, 200);
  EXPECT_EQ(transport.attempts(), 4u);
  EXPECT_EQ(recorder.sleeps, (std::vector<nanoseconds>{500ms, 1s, 2s}));
  EXPECT_NE(capture.text().find("Retry attempt #0. Sleeping 500ms before the next attempt\n"),
            std::string::npos);
  EXPECT_NE(capture.text().find("Retry attempt #1. Sleeping 1s before the next attempt\n"),
            std::string::npos);
  EXPECT_NE(capture.text().find("Retry attempt #2. Sleeping 2s before the next attempt\n"),
            std::string::npos);

  // The program's own verbose filter does not show them.
  logging::Capture verbose("corvane_ai=debug");
  // This send does make a retry, so the empty text below shows that the filter hides the warning,
  // not that there was none.
  ScriptedTransport again({reply(503), reply(200)});
  send(again, {}, recorder.seams());
  EXPECT_EQ(verbose.text(), "");
}

TEST(Retry, GivesUpAfterThreeRetries) {
  Recorder recorder;
  ScriptedTransport replies({reply(503), reply(503), reply(503), reply(503)});
  // When the retries run out, a last reply is returned to the caller, while a last transport
  // failure is thrown as an Error.
  EXPECT_EQ(send(replies, {}, recorder.seams()).status, 503);
  EXPECT_EQ(replies.attempts(), 4u);

  // The failure names the URL, without its credentials and query.
  const Request request{.url = "https://u:pw@h.example/api/ai/x?token=t#f"};
  ScriptedTransport failures(std::vector<Outcome>(4, TransportFailure{true, "timed out"}));
  try {
    send(failures, request, recorder.seams());
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"Request failed after 3 retries",
                                                       "https://h.example/api/ai/x: timed out"}));
  }

  // A final failure at once is reported as it is.
  ScriptedTransport final_failure({TransportFailure{false, "bad certificate"}});
  try {
    send(final_failure, request, recorder.seams());
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.chain(),
              std::vector<std::string>{"https://h.example/api/ai/x: bad certificate"});
  }
  // After one retry, a final failure still counts the retries made.
  ScriptedTransport mixed({reply(502), TransportFailure{false, "bad certificate"}});
  // The inner catch checks the message and throws the error again, so that EXPECT_THROW can still
  // see its type.
  EXPECT_THROW(
      try { send(mixed, {}, recorder.seams()); } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Request failed after 1 retries");
        throw;
      },
      Error);
}

// The failures a wrong URL causes say what to check, naming the setting the
// URL comes from when there is one; a refused connection counts its attempts.
TEST(Retry, WrongUrlFailuresSayWhatToCheck) {
  using Cause = TransportFailure::Cause;
  const Request request{.url = "https://h.example:8443/api/ai/x"};
  struct Case {
    TransportFailure failure;
    std::string_view setting;
    std::string hint;
  };
  // The first field says whether the failure is transient, which sets the count in the refused
  // hints: 4 attempts when it is retried, 1 when it is final. With an empty setting the hint
  // speaks of "the URL" instead.
  const std::vector<Case> cases = {
      {{true, "refused", {}, Cause::Refused},
       "broker.base-url",
       "nothing accepted a connection at h.example port 8443 in 4 attempts: is the port in "
       "`broker.base-url` right, and is the server running?"},
      {{false, "refused", {}, Cause::Refused},
       {},
       "nothing accepted a connection at h.example port 8443 in 1 attempt: is the port in the "
       "URL right, and is the server running?"},
      {{true, "unknown", {}, Cause::UnknownHost},
       "broker.base-url",
       "no address was found for h.example: is the host name in `broker.base-url` spelt right, "
       "and is this machine online?"},
      {{false, "not TLS", {}, Cause::NotTls},
       {},
       "the server at h.example port 8443 answers in plain HTTP: should the URL begin with "
       "http://, or is its port wrong?"},
      {{true, "no reply", {}, Cause::NoReply},
       "broker.base-url",
       "if the server at h.example port 8443 speaks TLS, should `broker.base-url` begin with "
       "https://?"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    ScriptedTransport failures(std::vector<Outcome>(4, c.failure));
    try {
      send(failures, request, recorder.seams(), {.setting = c.setting});
      FAIL();
    } catch (const Error& error) {
      // The last link is compared because retried failures have a "Request failed after 3 retries"
      // link in front of it and final ones do not.
      EXPECT_EQ(error.chain().back(), "https://h.example:8443/api/ai/x: " + c.failure.message);
      EXPECT_EQ(error.hints(), std::vector<std::string>{c.hint});
    }
  }
}

TEST(Retry, ServerAnnouncedWaits) {
  Recorder recorder;
  logging::Capture capture(std::string(k_log_target) + "=warn");
  // The date lies ten seconds after the Recorder's wall clock, which stands at midnight on 1 May
  // 2025. The 50 s of the 408 are ignored: this is the third retry, so its wait is 0.5 * 4 s = 2
  // s.
  ScriptedTransport short_wait({reply(429, {{"Retry-After", "3"}}),
                                reply(503, {{"Retry-After", "Thu, 01 May 2025 00:00:10 GMT"}}),
                                reply(408, {{"Retry-After", "50"}}), reply(200)});
  EXPECT_EQ(send(short_wait, {}, recorder.seams()).status, 200);
  // 408 is retried with the jittered wait: Retry-After counts for 429 and 503.
  EXPECT_EQ(recorder.sleeps, (std::vector<nanoseconds>{3s, 10s, 2s}));
  EXPECT_NE(capture.text().find("Sleeping 3s"), std::string::npos);

  recorder.sleeps.clear();
  ScriptedTransport long_wait({reply(503, {{"Retry-After", "61"}}), reply(200)});
  EXPECT_EQ(send(long_wait, {}, recorder.seams()).status, 503);
  EXPECT_EQ(long_wait.attempts(), 1u);
  EXPECT_TRUE(recorder.sleeps.empty());
}

}  // namespace
}  // namespace corvane_ai::service::retry
