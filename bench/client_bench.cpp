// One whole generation job (submission, two polls: running then finished, result) against a fake
// service that answers at once, next to the curl command making the same four
// requests on one connection. Each run is a child process, so its CPU time
// (user + system, from wait4) is the client's alone; the fake runs in this
// process. The client's poll sleeps are skipped through its sleep seam, so the
// wall time is the time outside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logging/logging.hpp"
#include "service/api_client.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono;
using namespace corvane_ai;

struct Sample {
  double wall_ms;
  double cpu_ms;
};

// Runs `child` in a forked process; its exit status must be 0.
template <typename Child>
Sample measure(Child child) {
  auto start = steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto wall = duration<double, std::milli>(steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed (status %d)\n", status);
    std::exit(1);
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {wall, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

void report(const char* name, std::vector<Sample> samples) {
  auto stat = [&](auto member) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*member);
    std::sort(values.begin(), values.end());
    return std::pair{values.front(), values[values.size() / 2]};
  };
  auto [wall_min, wall_median] = stat(&Sample::wall_ms);
  auto [cpu_min, cpu_median] = stat(&Sample::cpu_ms);
  fmt::print(
      "{:<12} wall min {:7.2f} ms  median {:7.2f} ms   cpu min {:6.2f} ms  median {:6.2f} ms\n",
      name, wall_min, wall_median, cpu_min, cpu_median);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  test::FakeService fake;
  test::TempDir dir;
  std::string code(4000, 'x');
  std::string result = R"({"code":")" + code + R"(","id":"g-1","language":"typescript"})";
  service::models::GenerationInput input{.language = "typescript",
                                         .request_response = service::models::RequestResponseInput{
                                             {"req.txt", std::string(2000, 'q'), std::nullopt},
                                             {"res.txt", std::string(2000, 'r'), std::nullopt}}};
  auto body = service::models::write_json(input);
  auto body_file = dir.write("body.json", body);

  config::Config config = config::default_config();
  config.broker = config::Broker{.base_url = fake.base_url(),
                                 .auth = config::BrokerAuth{config::BrokerAuth::Token{"t0ken"}}};

  std::vector<Sample> ours;
  std::vector<Sample> theirs;
  for (int i = 0; i < runs; ++i) {
    fake.job("POST", "/api/ai/generate", result, 1);
    ours.push_back(measure([&] {
      // None of the machine's variables (time-out, proxies, identity) applies.
      service::ApiClient api(config, system::Environment::of({}),
                             service::Seams{.sleep = [](nanoseconds) {}});
      return api.generate(input).code == code ? 0 : 3;
    }));

    auto job = fake.job("POST", "/api/ai/generate", result, 1);
    std::vector<std::string> args{"/usr/bin/curl", "-sS", "--fail", "--http1.1"};
    auto add = [&](std::vector<std::string> more) {
      if (args.size() > 4) args.push_back("--next");
      args.insert(args.end(), {"-sS", "-o", "/dev/null", "-H", "Authorization: Bearer t0ken",
                               "--compressed", "--noproxy", "*"});
      args.insert(args.end(), more.begin(), more.end());
    };
    add({"-H", "Content-Type: application/json", "--data-binary", "@" + body_file.string(),
         fake.url("/api/ai/generate")});
    add({"-I", fake.url(job.status_path)});
    add({"-I", fake.url(job.status_path)});
    add({fake.url(job.result_path)});
    auto strings = test::c_strings(args);
    theirs.push_back(measure([&] {
      execv(strings[0], strings.data());
      return 127;
    }));
  }
  std::map<std::string, int> methods;
  for (const auto& request : fake.requests()) ++methods[request.method];
  auto requests = fmt::format("{}", fmt::join(methods, ", "));
  fmt::print("{} runs of one job (POST, HEAD, HEAD, GET); {} requests served, {} connections\n",
             runs, requests, fake.connection_count());
  report("corvane-ai", ours);
  report("curl", theirs);
  return 0;
}
