#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/protocol.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace httplib {
class Server;
}

namespace corvane_ai::test {

// One scripted reply of the fake service.
struct Reply {
  enum class Fault {
    None,
    // Headers and half the body, then the connection is closed.
    DropMidBody,
    // Headers and half the body, then nothing until the fake is released
    // (`FakeService::release`) or stopped.
    StallMidBody,
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  // "gzip" or "br": the body is sent compressed with that encoding.
  std::string encoding;
  Fault fault = Fault::None;
  // A wait before the reply starts; cut short by `FakeService::release`.
  std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, names compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Certificates made with the openssl command for one fake: a test CA, a
// server certificate for 127.0.0.1 and localhost, and a client identity.
struct Certificates {
  std::filesystem::path ca;           // CA certificate (PEM)
  std::filesystem::path server_cert;  // server certificate (PEM)
  std::filesystem::path server_key;
  std::filesystem::path client_identity;   // client certificate and key in one PEM
  std::filesystem::path client_cert_only;  // client certificate without its key
};

Certificates make_certificates(const std::filesystem::path& dir);

// The scripted submission of a job made by `FakeService::job`.
struct ScriptedJob {
  std::string status_path;
  std::string result_path;
};

// A real HTTP (or HTTPS) server on 127.0.0.1 standing in for the service.
// Replies are scripted per method and path; unscripted requests get 404.
// Every request is recorded. Thread-safe.
class FakeService {
 public:
  enum class Tls { None, Server, RequireClientCertificate };

  explicit FakeService(Tls tls = Tls::None);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Answers every `method` request for `path` with `reply`. HEAD requests
  // fall back to the GET script.
  void on(const std::string& method, const std::string& path, Reply reply);
  // Answers with `replies` one after another; the last one then repeats.
  void on(const std::string& method, const std::string& path, std::vector<Reply> replies);

  // Scripts a whole job: the submission is answered by a status record whose
  // URLs point back here, the status URL answers 202 `polls_running` times
  // and then 200, and the result URL answers `result_body`.
  ScriptedJob job(const std::string& method, const std::string& path,
                  const std::string& result_body, int polls_running = 0);

  // http://127.0.0.1:PORT (https:// with TLS), without a trailing slash.
  std::string base_url() const;
  // The same server under the host name localhost: another origin.
  std::string localhost_url() const;
  std::string url(const std::string& path) const { return base_url() + path; }

  std::vector<RecordedRequest> requests() const;
  // The requests to one path, every method.
  std::vector<RecordedRequest> requests(const std::string& path) const;
  // Accepted TCP connections so far.
  int connection_count() const { return m_connections.load(); }

  // Replies that have stalled so far (their first half sent).
  int stall_count() const { return m_stalls.load(); }
  // Lets stalled and delayed replies go on, now and from then on.
  void release();
  // Blocks until `count` requests for `path` have arrived, at most `limit`;
  // whether they did.
  bool wait_for_request(const std::string& path,
                        std::chrono::milliseconds limit = std::chrono::minutes(1),
                        std::size_t count = 1);
  // The most jobs scripted by `job` for `path` that were in flight at once,
  // each from the reply to its submission until the reply with its result.
  int most_jobs_in_flight(const std::string& path) const;

  // The certificates of an HTTPS fake.
  const Certificates& certificates() const { return m_certificates; }

  // Environment for a corvane-ai run against this fake: base URL, token
  // (none: no token), no proxies, no HTTP_TIMEOUT or client certificate, and
  // for HTTPS the test CA as the only native root.
  EnvChanges cli_env(std::optional<std::string> token = "test-token") const;

 private:
  struct Script {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  struct Flights {
    int now = 0;
    int most = 0;
  };

  Reply next_reply(const std::string& method, const std::string& path);
  // Counts a job's submission or result as its reply goes out.
  void track_job(const std::string& method, const std::string& path, int status);
  void wait_released();

  TempDir m_dir;
  Certificates m_certificates;
  std::string m_scheme = "http";
  std::atomic<int> m_connections{0};
  std::atomic<int> m_jobs{0};
  std::atomic<int> m_stalls{0};

  mutable std::mutex m_mutex;
  std::condition_variable m_released_cv;
  std::condition_variable m_recorded_cv;
  bool m_released = false;
  std::map<std::pair<std::string, std::string>, Script> m_scripts;
  std::vector<RecordedRequest> m_requests;
  std::map<std::string, Flights> m_flights;           // by submission path
  std::map<std::string, std::string> m_submitted_at;  // submission path by result path
  // Last: stopped first, while the handlers' state is still there.
  std::unique_ptr<standin::LocalServer> m_server;
};

// Compressed forms of a body, for replies scripted with an encoding.
std::string gzip(const std::string& body);
std::string brotli(const std::string& body);

}  // namespace corvane_ai::test
