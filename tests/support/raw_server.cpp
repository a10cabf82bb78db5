/*
 * Accepts loopback connections on one thread and runs the handler for each on a thread of its own.
 * Small helpers hide the differences between Winsock and POSIX sockets, so the server itself is
 * written once. The stop flag links the threads: the accept loop polls it, handlers can block on
 * it through `wait_stopped`, and the destructor sets it before joining them. A handler that
 * ignores it and does not return keeps the destructor waiting.
 */
#include "support/raw_server.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace corvane_ai::test {

namespace {

#ifdef _WIN32
using socklen_t = int;
constexpr int k_no_signal = 0;

Socket open_socket() {
  // Winsock counts its users: one more for each server, never released.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  return ::socket(AF_INET, SOCK_STREAM, 0);
}
bool valid(Socket fd) { return fd != INVALID_SOCKET; }
void close_socket(Socket fd) { ::closesocket(fd); }
bool readable(Socket fd, int timeout_ms) {
  WSAPOLLFD ready{fd, POLLIN, 0};
  return ::WSAPoll(&ready, 1, timeout_ms) > 0;
}
Socket accept_connection(Socket listener) { return ::accept(listener, nullptr, nullptr); }
bool interrupted() { return false; }
#else
// Writing to a connection the peer has closed would otherwise raise SIGPIPE and end the whole test
// process.
constexpr int k_no_signal = MSG_NOSIGNAL;

// Close-on-exec keeps programs started by a test from inheriting the socket; an inherited copy
// would hold it open after it is closed here.
Socket open_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
bool valid(Socket fd) { return fd >= 0; }
void close_socket(Socket fd) { ::close(fd); }
bool readable(Socket fd, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, timeout_ms) > 0;
}
Socket accept_connection(Socket listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
bool interrupted() { return errno == EINTR; }
#endif

}  // namespace

RawServer::RawServer(Handler handler) : m_handler(std::move(handler)) {
  m_listener = open_socket();
  if (!valid(m_listener)) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // `base_url`.
  socklen_t length = sizeof address;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(m_listener, 16) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the listener is closed here.
    close_socket(m_listener);
    throw std::runtime_error("the raw server could not listen");
  }
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() {
  {
    // Setting the flag under the mutex means a handler cannot check it, miss the notification and
    // then sleep for ever.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stopped_cv.notify_all();
  // The acceptor goes first: once it has ended, `m_workers` can no longer grow while it is walked.
  m_acceptor.join();
  for (auto& worker : m_workers) worker.join();
  close_socket(m_listener);
}

void RawServer::accept_loop() {
  while (!m_stopping) {
    // Wakes up now and then to notice the end.
    if (!readable(m_listener, 50)) continue;
    Socket fd = accept_connection(m_listener);
    if (!valid(fd)) continue;
    ++m_connections;
    std::lock_guard lock(m_mutex);
    m_workers.emplace_back([this, fd] {
      m_handler(*this, fd);
      close_socket(fd);
    });
  }
}

std::string RawServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void RawServer::wait_stopped() {
  std::unique_lock lock(m_mutex);
  m_stopped_cv.wait(lock, [this] { return m_stopping.load(); });
}

bool RawServer::read_request(Socket fd) {
  std::string received;
  std::size_t end = std::string::npos;
  char buffer[4096];
  while (end == std::string::npos) {
    auto count = ::recv(fd, buffer, static_cast<int>(sizeof buffer), 0);
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
    end = received.find("\r\n\r\n");
  }
  std::size_t body = 0;
  // Header names arrive as libcurl writes them.
  if (auto at = received.find("Content-Length: "); at != std::string::npos && at < end) {
    // 16 is the length of "Content-Length: ". Without that header the body counts as empty.
    body = std::strtoull(received.c_str() + at + 16, nullptr, 10);
  }
  // Part of the body may have come with the headers. With 110 bytes received and the blank line
  // found at 100, 110 - 100 - 4 = 6 are here already; a body of 20 needs 14 more. They are
  // counted, not kept.
  std::size_t have = received.size() - end - 4;
  while (have < body) {
    auto count = ::recv(fd, buffer, static_cast<int>(sizeof buffer), 0);
    if (count <= 0) return false;
    have += static_cast<std::size_t>(count);
  }
  return true;
}

bool RawServer::send_all(Socket fd, std::string_view data) {
  while (!data.empty()) {
    auto count = ::send(fd, data.data(), static_cast<int>(data.size()), k_no_signal);
    if (count < 0 && interrupted()) continue;
    if (count <= 0) return false;
    // A send may take just part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void RawServer::reset_on_close(Socket fd) {
  // Lingering switched on with a time of zero makes the close drop unsent data and reset the
  // connection. It must be set before the handler returns, as the socket is closed right after.
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

}  // namespace corvane_ai::test
