#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "standin/protocol.hpp"

namespace corvane_ai::standin {

struct StandInOptions {
  int port = 0;
  // How long a job answers "still running" before its result is ready.
  std::chrono::milliseconds job_duration{1500};
  // The AI credits the entitlements report in all; each job accepted uses
  // one.
  std::uint64_t credits = 100;
  // The version the replies announce.
  std::string version;
  // Where each request is logged, one line each.
  std::FILE* log = stdout;
};

// A local stand-in for the AI service: the entitlement query and the
// generate, review and patch jobs under /api/ai/, with canned results.
// Any bearer token is accepted; a request without one is refused as the
// service would.
class StandIn {
 public:
  explicit StandIn(StandInOptions options);
  ~StandIn();

  int port() const { return m_server->port(); }
  std::string base_url() const;

 private:
  struct Job {
    std::chrono::steady_clock::time_point ready;
    std::string result;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string note;  // for the log line
  };

  Reply entitlement() const;
  Reply submit(const std::string& kind, const std::string& body);
  Reply job_status(int id) const;
  Reply job_result(int id) const;
  void log(const std::string& method, const std::string& path, const Reply& reply);

  StandInOptions m_options;
  mutable std::mutex m_mutex;
  std::map<int, Job> m_jobs;
  int m_next_job = 1;
  std::uint64_t m_credits_used = 0;
  std::unique_ptr<LocalServer> m_server;  // last: stopped first
};

}  // namespace corvane_ai::standin
