// Measures OpenAPI document conversion (JSON minifying, YAML to JSON).
//
//   openapi_bench DOC.json DOC.yaml [RUNS]   times both, checks they agree
//   openapi_bench --peak json|yaml DOC       one conversion, prints peak memory
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "inputs/inputs.hpp"
#include "inputs/openapi.hpp"

namespace {

using namespace corvane_ai;
namespace openapi = corvane_ai::inputs::openapi;

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string convert(const std::string& kind, const std::string& text) {
  return kind == "json" ? openapi::minify_json(text) : openapi::yaml_to_json(text);
}

std::string time_runs(const std::string& kind, const std::string& path, int runs) {
  auto text = inputs::read_text_file(path);
  std::vector<double> ms;
  std::string out;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    out = convert(kind, text);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  double mb = text.size() / 1e6;
  fmt::print("{:4} {:8.2f} MB  min {:8.1f} ms  median {:8.1f} ms  {:6.1f} MB/s  -> {:.2f} MB\n",
             kind, mb, ms.front(), ms[ms.size() / 2], mb / (ms.front() / 1000), out.size() / 1e6);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--peak") {
    long before = peak_rss_kb();
    auto text = inputs::read_text_file(args[2]);
    auto out = convert(args[1], text);
    long after = peak_rss_kb();
    double doc_mb = text.size() / 1e6;
    double grown_mb = (after - before) * 1024 / 1e6;
    fmt::print(
        "{} peak memory: {:.1f} MB over a {:.1f} MB baseline for a {:.2f} MB document "
        "({:.2f}x)\n",
        args[1], grown_mb, before * 1024 / 1e6, doc_mb, grown_mb / doc_mb);
    return 0;
  }
  if (args.size() < 2) {
    fmt::print(stderr, "usage: openapi_bench DOC.json DOC.yaml [RUNS] | --peak json|yaml DOC\n");
    return 2;
  }
  int runs = args.size() > 2 ? std::stoi(args[2]) : 5;
  auto from_json = time_runs("json", args[0], runs);
  auto from_yaml = time_runs("yaml", args[1], runs);
  bool same = nlohmann::json::parse(from_json) == nlohmann::json::parse(from_yaml);
  fmt::print("JSON and YAML conversions {}\n", same ? "agree" : "DIFFER");
  return same ? 0 : 1;
}
