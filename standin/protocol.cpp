#include "standin/protocol.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace corvane_ai::standin {

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server, int port)
    : m_server(std::move(server)) {
  // The tool keeps one connection for a whole run.
  m_server->set_keep_alive_max_count(10000);
  // Headers and body go out in separate writes: without this, Nagle and
  // delayed acknowledgements add 40 ms to many replies.
  m_server->set_tcp_nodelay(true);
  if (port == 0) {
    m_port = m_server->bind_to_any_port("127.0.0.1");
  } else if (m_server->bind_to_port("127.0.0.1", port)) {
    m_port = port;
  }
  if (m_port <= 0) {
    throw std::runtime_error(port == 0 ? "could not bind a port on 127.0.0.1"
                                       : fmt::format("could not bind 127.0.0.1:{}", port));
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // cpp-httplib has no ready signal.
  while (!m_server->is_running()) std::this_thread::yield();
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  if (!m_thread.joinable()) return;
  m_server->stop();
  m_thread.join();
}

JobPaths job_paths(int id) {
  return {fmt::format("/jobs/{}/status", id), fmt::format("/jobs/{}/result", id)};
}

std::string submission_reply(int id, const std::string& base_url, const std::string& submitted_at) {
  auto paths = job_paths(id);
  nlohmann::ordered_json reply = {
      {"status", "accepted"},
      {"sessionId", fmt::format("session-{}", id)},
      {"submittedAt", submitted_at},
      {"statusUrl", base_url + paths.status},
      {"resultUrl", base_url + paths.result},
  };
  return reply.dump();
}

}  // namespace corvane_ai::standin
