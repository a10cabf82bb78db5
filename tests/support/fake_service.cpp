/*
 * Runs a local HTTP or HTTPS server that answers from scripts and records what it was asked. Tests
 * script replies by method and path; each request is recorded, matched to its next reply,
 * optionally delayed, counted as a job event and then answered whole, compressed or with a fault.
 * Handlers run on the server's worker threads while the test thread scripts and inspects, so
 * scripts, recordings, job counts and the release flag are used under m_mutex. Delayed and stalled
 * handlers wait for release(), which has to come before the server stops. The HTTPS variants
 * create their own short-lived certificates with the openssl program.
 */
#include "support/fake_service.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <httplib.h>
#include <zlib.h>

#include "text/bool_words.hpp"

namespace corvane_ai::test {

namespace {

// Counts accepted connections: cpp-httplib hands each one to the queue.
class CountingQueue : public httplib::TaskQueue {
 public:
  // The counter belongs to the FakeService and is held by reference, so it must outlive the queue.
  // A handler that stalls occupies one of the eight workers until it is released.
  explicit CountingQueue(std::atomic<int>& count) : m_pool(8), m_count(count) {}
  void enqueue(std::function<void()> task) override {
    // Counted on arrival, before a worker is free. Several requests over one kept-alive connection
    // count once.
    ++m_count;
    m_pool.enqueue(std::move(task));
  }
  void shutdown() override { m_pool.shutdown(); }

 private:
  httplib::ThreadPool m_pool;
  std::atomic<int>& m_count;
};

void openssl(const std::vector<std::string>& args) {
  // run_process does not search PATH.
  static const std::string program = [] {
    for (const char* candidate : {"/usr/bin/openssl", "/usr/local/bin/openssl", "/bin/openssl"}) {
      if (std::filesystem::exists(candidate)) return std::string(candidate);
    }
    return std::string("openssl");
  }();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_process(argv);
  if (result.status != 0) {
    throw std::runtime_error("openssl " + args.at(0) + " failed: " + result.err + result.out);
  }
}

// A P-256 key and a certificate signed by the CA (or self-signed without one).
void make_certificate(const std::filesystem::path& dir, const std::string& name,
                      const std::string& subject, const std::string& extensions,
                      const std::filesystem::path* ca) {
  auto key = (dir / (name + ".key")).string();
  auto cert = (dir / (name + ".pem")).string();
  // Without a CA the certificate signs itself and `extensions` is not used; the constraints given
  // here let it sign the others.
  if (ca == nullptr) {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", subject, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    return;
  }
  auto request = (dir / (name + ".csr")).string();
  auto ext_file = dir / (name + ".ext");
  // The temporary stream closes at the end of this statement, so the extensions are on disk before
  // openssl reads them.
  std::ofstream(ext_file) << extensions << "\n";
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           key, "-out", request, "-subj", subject});
  // The signing key is looked up as "ca.key" beside the CA certificate, so the CA has to be made
  // under the name "ca".
  openssl({"x509", "-req", "-in", request, "-CA", ca->string(), "-CAkey",
           (ca->parent_path() / "ca.key").string(), "-CAcreateserial", "-out", cert, "-days", "2",
           "-extfile", ext_file.string()});
}

}  // namespace

Certificates make_certificates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // These paths must agree with the names passed to make_certificate below, which appends ".pem"
  // and ".key".
  Certificates certs{.ca = dir / "ca.pem",
                     .server_cert = dir / "server.pem",
                     .server_key = dir / "server.key",
                     .client_identity = dir / "client-identity.pem",
                     .client_cert_only = dir / "client.pem"};
  // The CA comes first: both later calls sign with its files.
  make_certificate(dir, "ca", "/CN=Corvane Test CA", "", nullptr);
  // Both names are listed because base_url() uses the address and localhost_url() the host name; a
  // client checking the certificate must accept either.
  make_certificate(dir, "server", "/CN=localhost",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "extendedKeyUsage=serverAuth",
                   &certs.ca);
  make_certificate(dir, "client", "/CN=test client",
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth", &certs.ca);
  // Certificate and key in one PEM file; client.pem alone stays available as an identity that
  // lacks its key.
  std::ofstream(certs.client_identity)
      << read_file(certs.client_cert_only) << read_file(dir / "client.key");
  return certs;
}

// Returns the first match when a header is repeated, and nothing when it is absent.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService(Tls tls) {
  std::unique_ptr<httplib::Server> server;
  if (tls == Tls::None) {
    server = std::make_unique<httplib::Server>();
  } else {
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
    throw std::runtime_error("the HTTPS fake needs OpenSSL, which this build lacks");
#else
    m_certificates = make_certificates(m_dir / "certs");
    m_scheme = "https";
    // A null CA path means the server does not ask for a client certificate, so only
    // RequireClientCertificate passes one.
    auto client_ca = tls == Tls::RequireClientCertificate ? m_certificates.ca.string() : "";
    server = std::make_unique<httplib::SSLServer>(m_certificates.server_cert.c_str(),
                                                  m_certificates.server_key.c_str(),
                                                  client_ca.empty() ? nullptr : client_ca.c_str());
    if (!server->is_valid()) throw std::runtime_error("the HTTPS fake could not load its keys");
#endif
  }
  // The server takes ownership of the queue returned here.
  server->new_task_queue = [this] { return new CountingQueue(m_connections); };

  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
    {
      // Recorded before the reply is chosen or delayed, so wait_for_request can see a request that
      // is still being held.
      std::lock_guard lock(m_mutex);
      m_requests.push_back(recorded);
    }
    m_recorded_cv.notify_all();
    Reply reply = next_reply(request.method, request.path);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(m_mutex);
      // release() cuts the delay short; the predicate keeps a spurious wake-up from doing so.
      m_released_cv.wait_for(lock, reply.delay, [this] { return m_released; });
    }
    // Comes after the delay, so a job counts as submitted or fetched only when its reply is about
    // to go out.
    track_job(request.method, request.path, reply.status);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    // An encoded reply is sent whole: its fault and content type are not applied. Any encoding
    // other than "br" gets a gzip body.
    if (!reply.encoding.empty()) {
      // A type the server would not compress again.
      response.set_header("Content-Encoding", reply.encoding);
      response.set_content(reply.encoding == "br" ? brotli(reply.body) : gzip(reply.body),
                           "application/x-precompressed");
      return;
    }
    // A five-byte body splits into two bytes and three.
    auto half = reply.body.substr(0, reply.body.size() / 2);
    auto rest = reply.body.substr(half.size());
    switch (reply.fault) {
      case Reply::Fault::None:
        response.set_content(reply.body, reply.content_type);
        break;
      case Reply::Fault::DropMidBody:
        // The full length is announced but only half is sent; returning false then ends the
        // transfer, so the client sees a body cut short. The half is captured by value because the
        // provider runs after this handler has returned.
        response.set_content_provider(reply.body.size(), "application/octet-stream",
                                      [half](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        sink.write(half.data(), half.size());
                                        return false;
                                      });
        break;
      case Reply::Fault::StallMidBody:
        response.set_chunked_content_provider(
            "application/octet-stream",
            [this, half, rest](std::size_t offset, httplib::DataSink& sink) {
              // The first call sends the first half. The next one has a non-zero offset and blocks
              // until release(), then sends the rest and ends the body.
              if (offset == 0) return sink.write(half.data(), half.size());
              wait_released();
              sink.write(rest.data(), rest.size());
              sink.done();
              return true;
            });
        break;
    }
  };
  // cpp-httplib also routes HEAD requests to the GET handlers, with the method still "HEAD", which
  // is how status polls arrive here.
  server->Get(".*", handle);
  server->Post(".*", handle);
  m_server = std::make_unique<standin::LocalServer>(std::move(server));
}

// Release first: stopping waits for the workers, and one still held in a delay or stall would keep
// it waiting.
FakeService::~FakeService() {
  release();
  m_server->stop();
}

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, std::vector<Reply>{std::move(reply)});
}

void FakeService::on(const std::string& method, const std::string& path,
                     std::vector<Reply> replies) {
  std::lock_guard lock(m_mutex);
  // Scripting the same method and path again replaces the old replies and starts from the first.
  m_scripts[{method, path}] = Script{std::move(replies), 0};
}

// Scripts the submission, the status polls and the result. With polls_running at 2 the polls
// answer running, running, done, and then done for every further poll.
ScriptedJob FakeService::job(const std::string& method, const std::string& path,
                             const std::string& result_body, int polls_running) {
  int id = ++m_jobs;
  auto paths = standin::job_paths(id);
  on(method, path,
     Reply{.status = standin::k_submitted, .body = standin::submission_reply(id, base_url())});
  std::vector<Reply> polls(static_cast<std::size_t>(polls_running),
                           Reply{.status = standin::k_running});
  polls.push_back(Reply{.status = standin::k_done});
  on("HEAD", paths.status, std::move(polls));
  on("GET", paths.result, Reply{.status = 200, .body = result_body});
  // Taken only now because on() locks the same mutex itself.
  std::lock_guard lock(m_mutex);
  // Scripting another job at this path keeps the counts already gathered.
  m_flights.try_emplace(path);
  m_submitted_at[paths.result] = path;
  return ScriptedJob{paths.status, paths.result};
}

// A submission raises the count of its path and a successful fetch of the result lowers it. Two
// submissions, one fetch and another submission give 1, 2, 1, 2, so the peak is 2. Requests
// outside scripted jobs are ignored.
void FakeService::track_job(const std::string& method, const std::string& path, int status) {
  std::lock_guard lock(m_mutex);
  if (method == "POST" && status == standin::k_submitted) {
    auto flights = m_flights.find(path);
    if (flights == m_flights.end()) return;
    flights->second.most = std::max(flights->second.most, ++flights->second.now);
  } else if (method == "GET" && status / 100 == 2) {
    auto submitted = m_submitted_at.find(path);
    if (submitted == m_submitted_at.end()) return;
    auto& flights = m_flights[submitted->second];
    // Every job of one script shares its result: a fetch ends one of them.
    if (flights.now > 0) --flights.now;
  }
}

int FakeService::most_jobs_in_flight(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  auto flights = m_flights.find(path);
  return flights == m_flights.end() ? 0 : flights->second.most;
}

Reply FakeService::next_reply(const std::string& method, const std::string& path) {
  std::lock_guard lock(m_mutex);
  auto it = m_scripts.find({method, path});
  // A HEAD without a script of its own uses, and advances, the one for GET.
  if (it == m_scripts.end() && method == "HEAD") it = m_scripts.find({"GET", path});
  if (it == m_scripts.end() || it->second.replies.empty()) {
    return Reply{.status = 404,
                 .body = fmt::format("no script for {} {}", method, path),
                 .content_type = "text/plain"};
  }
  auto& script = it->second;
  // The last reply repeats once the script runs out: three replies are served as 0, 1, 2, 2 and so
  // on.
  auto& reply = script.replies[std::min(script.next, script.replies.size() - 1)];
  ++script.next;
  return reply;
}

void FakeService::wait_released() {
  std::unique_lock lock(m_mutex);
  // Counted before waiting, under the lock, so the count includes handlers that are still blocked.
  ++m_stalls;
  m_released_cv.wait(lock, [this] { return m_released; });
}

void FakeService::release() {
  {
    std::lock_guard lock(m_mutex);
    // The flag is not cleared again here, so later delays and stalls pass at once.
    m_released = true;
  }
  m_released_cv.notify_all();
}

// Counts requests already recorded as well as new ones, by path whatever the method. Returns false
// if the limit passes first.
bool FakeService::wait_for_request(const std::string& path, std::chrono::milliseconds limit,
                                   std::size_t count) {
  std::unique_lock lock(m_mutex);
  return m_recorded_cv.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(
               m_requests.begin(), m_requests.end(),
               [&](const RecordedRequest& request) { return request.path == path; })) >= count;
  });
}

std::string FakeService::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", m_scheme, m_server->port());
}

std::string FakeService::localhost_url() const {
  return fmt::format("{}://localhost:{}", m_scheme, m_server->port());
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<RecordedRequest> FakeService::requests(const std::string& path) const {
  std::vector<RecordedRequest> matching;
  // requests() returns a copy, so moving elements out of it leaves the recording intact.
  for (auto& request : requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

// An entry without a value removes the variable, so credentials, timeouts and proxies of the
// calling environment cannot affect a run. Passing no token removes that one too.
EnvChanges FakeService::cli_env(std::optional<std::string> token) const {
  EnvChanges env{
      {"PACT_BROKER_BASE_URL", base_url()},   {"PACT_BROKER_TOKEN", std::move(token)},
      {"PACT_BROKER_USERNAME", std::nullopt}, {"PACT_BROKER_PASSWORD", std::nullopt},
      {"HTTP_TIMEOUT", std::nullopt},         {"SSL_CLIENT_CERT", std::nullopt},
  };
  for (std::string name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY", "https_proxy",
                           "http_proxy", "all_proxy", "no_proxy"}) {
    env[name] = std::nullopt;
  }
  if (m_scheme == "https") {
    env["CORVANE_NATIVE_TLS"] = "true";
    // Trust is pointed at the test CA alone, with the certificate directory set to one that is not
    // created here.
    env["SSL_CERT_FILE"] = m_certificates.ca.string();
    env["SSL_CERT_DIR"] = (m_dir / "no-certs").string();
  }
  return env;
}

std::string gzip(const std::string& body) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream.
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // total_out is the length really written; the buffer is cut to it.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli(const std::string& body) {
  // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
  // final resize uses.
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace corvane_ai::test
