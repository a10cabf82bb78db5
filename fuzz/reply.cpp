// A whole reply as the client takes it from the service: STATUS \0
// X-Corvane-Status-Code \0 version header \0 BODY, answered to every request
// of an entitlements query and of a generation job.
#include <charconv>
#include <chrono>

#include "error.hpp"
#include "fuzz.hpp"
#include "service/api_client.hpp"
#include "version/version.hpp"

using namespace corvane_ai;

namespace {

class Scripted : public service::Transport {
 public:
  explicit Scripted(service::Reply reply) : m_reply(std::move(reply)) {}
  service::Outcome perform(const service::Request&) override { return m_reply; }

 private:
  service::Reply m_reply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::parts(fuzz::text_of(data, size), 4);
  service::Reply reply;
  reply.status = 200;
  std::from_chars(input[0].data(), input[0].data() + input[0].size(), reply.status);
  reply.headers = {{"X-Corvane-Status-Code", std::string(input[1])},
                   {std::string(version::k_version_header), std::string(input[2])}};
  reply.body = input[3];

  auto config = config::default_config();
  config.broker = config::Broker{"http://127.0.0.1:9", std::nullopt};
  version::VersionCheck version_check;
  auto now = std::chrono::steady_clock::time_point{};
  service::Seams seams;
  seams.transport = [&](service::TransportSettings) { return std::make_unique<Scripted>(reply); };
  // Every look at the clock finds ten seconds gone, so that polls end.
  seams.now = [&] { return now += std::chrono::seconds(10); };
  seams.sleep = [](std::chrono::nanoseconds) {};
  seams.random = [] { return 0.5; };
  seams.version_check = &version_check;
  try {
    service::ApiClient(config, system::Environment::of({}), seams).entitlements();
  } catch (const Error&) {
  }
  try {
    service::ApiClient(config, system::Environment::of({}), seams)
        .generate({.language = "typescript"});
  } catch (const Error&) {
  }
  return 0;
}
