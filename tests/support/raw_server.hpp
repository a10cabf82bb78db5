#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane_ai::test {

// A connected socket: a file descriptor, or Windows' SOCKET handle.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// A TCP server on 127.0.0.1 whose every connection is handled by a function
// on the raw socket: for faults an HTTP server library cannot produce (a
// reset, a reply that never ends, silence).
class RawServer {
 public:
  // Runs on a thread of its own per connection; the socket is closed when it
  // returns.
  using Handler = std::function<void(RawServer& server, Socket fd)>;

  explicit RawServer(Handler handler);
  // Stops waiting handlers, then joins every thread.
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // http://127.0.0.1:PORT, without a trailing slash.
  std::string base_url() const;
  int connection_count() const { return m_connections.load(); }

  // Blocks until the server is being destroyed.
  void wait_stopped();
  bool stopping() const { return m_stopping.load(); }

  // Reads one request up to the end of its headers and any body announced by
  // Content-Length; false if the peer closed first.
  static bool read_request(Socket fd);
  // Writes all of `data`; false once the peer has gone.
  static bool send_all(Socket fd, std::string_view data);
  // Makes the closing of `fd` a reset (RST) instead of an orderly end.
  static void reset_on_close(Socket fd);

 private:
  void accept_loop();

  Handler m_handler;
  Socket m_listener;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_connections{0};
  std::mutex m_mutex;
  std::condition_variable m_stopped_cv;
  std::vector<std::thread> m_workers;
  std::thread m_acceptor;
};

}  // namespace corvane_ai::test
