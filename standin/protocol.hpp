#pragma once

// What the local stand-in for the AI service and the tests' fake service share:
// a server on 127.0.0.1 with its own thread, and the job protocol (submission
// reply, status poll, result).

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corvane_ai::standin {

// Serves `server` (its handlers already registered) on 127.0.0.1 from a
// thread of its own until destroyed.
class LocalServer {
 public:
  // `port` 0 lets the system pick a free one. Throws std::runtime_error when
  // the port cannot be bound.
  explicit LocalServer(std::unique_ptr<httplib::Server> server, int port = 0);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return m_port; }
  // Stops accepting and waits for the serving thread; idempotent.
  void stop();

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

// The job protocol: a submission is answered `k_submitted` with a
// StatusResponse whose URLs point back to the server; HEAD on the status URL
// answers `k_running` while the job runs and `k_done` once it has finished;
// GET on the result URL answers the result record.
inline constexpr int k_submitted = 202;
inline constexpr int k_running = 202;
inline constexpr int k_done = 200;

struct JobPaths {
  std::string status;
  std::string result;
};

JobPaths job_paths(int id);

// The StatusResponse body for job `id`, its URLs below `base_url`
// ("http://127.0.0.1:PORT", without a trailing slash).
std::string submission_reply(int id, const std::string& base_url,
                             const std::string& submitted_at = "2025-05-01T09:30:00Z");

}  // namespace corvane_ai::standin
