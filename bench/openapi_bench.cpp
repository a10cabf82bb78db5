// Measures OpenAPI document conversion (JSON minifying, YAML to JSON) against
// the floor of each: parsing alone, with no output (libfyaml's event parse,
// RapidJSON's SAX parse).
//
//   openapi_bench DOC.json DOC.yaml [RUNS]   times all four, checks they agree
//   openapi_bench --peak KIND DOC            one run of KIND (json, yaml,
//                                            json-floor, yaml-floor,
//                                            yaml-floor-text), prints
//                                            peak memory; for whole-process timing
//   openapi_bench --prune DOC PATH METHOD [RUNS]
//                                            times pruning the document to
//                                            one operation, cold and with
//                                            the pruner's index warm
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <libfyaml.h>
#include <nlohmann/json.hpp>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sys/resource.h>

#include "documents/json_minify.hpp"
#include "documents/prune.hpp"
#include "documents/yaml_to_json.hpp"
#include "error.hpp"
#include "inputs/inputs.hpp"

namespace {

using namespace corvane_ai;

// The figure is the process's high-water mark, which does not fall when memory is freed. The
// difference of two calls is therefore growth beyond the earlier peak, not memory in use. Linux
// counts it in units of 1024 bytes, which the conversion in main relies on.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every event parsed and dropped, with what the converter takes of a scalar;
// the result is the event count.
std::string yaml_floor(const std::string& text, bool with_text) {
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2);
  fy_parser* parser = fy_parser_create(&cfg);
  fy_parser_set_string(parser, text.data(), text.size());
  std::size_t events = 0;
  while (fy_event* event = fy_parser_parse(parser)) {
    // What the converter takes from libfyaml: each scalar's place and style.
    if (event->type == FYET_SCALAR && event->scalar.value != nullptr) {
      fy_token_start_mark(event->scalar.value);
      fy_token_end_mark(event->scalar.value);
      fy_token_scalar_style(event->scalar.value);
      // libfyaml's own text of the scalar, which the converter once took.
      std::size_t length = 0;
      if (with_text) fy_token_get_text(event->scalar.value, &length);
    }
    fy_parser_event_free(parser, event);
    ++events;
  }
  fy_parser_destroy(parser);
  return std::to_string(events);
}

std::string json_floor(const std::string& text) {
  rapidjson::BaseReaderHandler<> handler;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  // Numbers reach the handler as their digits with no conversion to binary, strings are checked
  // for valid encoding, and the iterative parser keeps nesting on its own stack instead of the
  // call stack.
  constexpr unsigned k_flags = rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseIterativeFlag;
  return reader.Parse<k_flags>(stream, handler).IsError() ? "error" : "ok";
}

const std::map<std::string, std::function<std::string(const std::string&)>> k_kinds = {
    {"json", [](const std::string& text) { return documents::minify_json(text); }},
    {"yaml", [](const std::string& text) { return documents::yaml_to_json(text); }},
    {"json-floor", json_floor},
    {"yaml-floor", [](const std::string& text) { return yaml_floor(text, false); }},
    {"yaml-floor-text", [](const std::string& text) { return yaml_floor(text, true); }},
};

// The document as the command reads it: raw bytes, checked by the parser.
std::string read(const std::string& path) {
  return std::string(inputs::InputStream::open("--openapi", path).read_bytes().text());
}

struct Timing {
  double min_ms;
  std::string out;
};

// The document is read before the first clock reading, so file access stays out of the times.
// `runs` must be at least 1, because the figures and the returned minimum come from the sorted
// times. The last run's output is returned for the agreement check.
Timing time_runs(const std::string& kind, const std::string& path, int runs) {
  auto text = read(path);
  std::vector<double> ms;
  std::string out;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    out = k_kinds.at(kind)(text);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  double mb = text.size() / 1e6;
  // With 5 runs the median is the third time, with 4 the upper of the middle two. Throughput uses
  // the fastest run: 10 MB in 50 ms gives 200 MB/s.
  fmt::print("{:10} {:8.2f} MB  min {:8.1f} ms  median {:8.1f} ms  {:6.1f} MB/s\n", kind, mb,
             ms.front(), ms[ms.size() / 2], mb / (ms.front() / 1000));
  return {ms.front(), out};
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

int time_pruning(const std::vector<std::string>& args) {
  auto document = documents::minify_json(read(args[1]));
  documents::Operation operation{args[2], args[3], {}};
  int runs = args.size() > 4 ? std::stoi(args[4]) : 5;
  std::vector<double> cold;
  std::vector<double> warm;
  std::string out;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    documents::DocumentPruner pruner(document);
    out = pruner.pruned(operation);
    cold.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    pruner.pruned(operation);
    warm.push_back(ms_since(start));
  }
  std::sort(cold.begin(), cold.end());
  std::sort(warm.begin(), warm.end());
  fmt::print("prune {:.2f} MB to {:.3f} MB  cold min {:.1f} ms  warm min {:.2f} ms\n",
             document.size() / 1e6, out.size() / 1e6, cold.front(), warm.front());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--peak" && k_kinds.contains(args[1])) {
    long before = peak_rss_kb();
    auto text = read(args[2]);
    try {
      k_kinds.at(args[1])(text);
    } catch (const corvane_ai::Error& error) {
      fmt::print("{} refused: {}\n", args[1], error.message());
    }
    long after = peak_rss_kb();
    double doc_mb = text.size() / 1e6;
    double grown_mb = (after - before) * 1024 / 1e6;
    fmt::print(
        "{} peak memory: {:.1f} MB over a {:.1f} MB baseline for a {:.2f} MB document "
        "({:.2f}x)\n",
        args[1], grown_mb, before * 1024 / 1e6, doc_mb, grown_mb / doc_mb);
    return 0;
  }
  if (args.size() >= 4 && args[0] == "--prune") return time_pruning(args);
  if (args.size() < 2) {
    fmt::print(stderr,
               "usage: openapi_bench DOC.json DOC.yaml [RUNS] | --peak KIND DOC\n"
               "       openapi_bench --prune DOC.json PATH METHOD [RUNS]\n"
               "KIND: json, yaml, json-floor, yaml-floor, yaml-floor-text\n");
    return 2;
  }
  int runs = args.size() > 2 ? std::stoi(args[2]) : 5;
  auto json = time_runs("json", args[0], runs);
  auto json_base = time_runs("json-floor", args[0], runs);
  auto yaml = time_runs("yaml", args[1], runs);
  auto yaml_base = time_runs("yaml-floor", args[1], runs);
  auto yaml_text = time_runs("yaml-floor-text", args[1], runs);
  fmt::print(
      "json / floor {:.2f}   yaml / floor {:.2f}   yaml / floor with libfyaml's text {:.2f}\n",
      json.min_ms / json_base.min_ms, yaml.min_ms / yaml_base.min_ms,
      yaml.min_ms / yaml_text.min_ms);
  bool same = nlohmann::json::parse(json.out) == nlohmann::json::parse(yaml.out);
  fmt::print("JSON and YAML conversions {}\n", same ? "agree" : "DIFFER");
  return same ? 0 : 1;
}
