#include "logging/logging.hpp"

#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "support/memory_sink.hpp"

namespace corvane_ai::logging {
namespace {

TEST(Logging, RecordsThatPassAreRenderedAsLines) {
  Capture capture("corvane_ai=debug");
  Span span(Level::Info, "corvane_ai", "run");
  CORVANE_DEBUG("corvane_ai::client", "Using HTTP timeout: {}s", 30);
  CORVANE_TRACE("corvane_ai::client", "too detailed");
  CORVANE_ERROR("hyper", "another target");
  emit(Level::Warn, "corvane_ai", "with fields", {text_field("path", "a b")});
  EXPECT_EQ(capture.text(), "DEBUG Using HTTP timeout: 30s\nWARN with fields path=\"a b\"\n");
}

TEST(Logging, MessagesOfFilteredRecordsAreNotFormatted) {
  Capture capture("corvane_ai=info");
  int formatted = 0;
  auto count = [&] { return ++formatted; };
  CORVANE_DEBUG("corvane_ai", "{}", count());
  EXPECT_FALSE(enabled(Level::Debug, "corvane_ai"));
  EXPECT_EQ(formatted, 0);
  CORVANE_INFO("corvane_ai", "{}", count());
  EXPECT_EQ(formatted, 1);
}

TEST(Logging, NothingPassesWithoutDirectives) {
  Capture capture("");
  CORVANE_ERROR("corvane_ai", "dropped");
  EXPECT_FALSE(enabled(Level::Error, "corvane_ai"));
  EXPECT_EQ(capture.text(), "");
}

// The one process-wide subscriber (installed here, as nothing else in the
// tests installs it), fed from several threads at once: every record arrives
// whole on its own line. Also the run that ThreadSanitizer watches.
TEST(Logging, RecordsFromManyThreadsStayWhole) {
  // Never destroyed, as the subscriber keeps it for the rest of the process.
  static auto* err = new test::MemorySink();
  init(2, system::Environment::of({}), *err);
  constexpr int k_threads = 4;
  constexpr int k_records = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([t] {
      Span span(Level::Info, "corvane_ai", "worker");
      for (int r = 0; r < k_records; ++r) {
        CORVANE_DEBUG("corvane_ai::client", "thread {} record {}", t, r);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream lines(err->text());
  const std::regex record(R"( *[0-9.]+s +DEBUG corvane_ai::client: thread [0-9] record [0-9]+)");
  const std::regex span(R"( *[0-9.]+s +INFO corvane_ai::worker)");
  int records = 0;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, record)) {
      ++records;
    } else {
      EXPECT_TRUE(std::regex_match(line, span)) << line;
    }
  }
  EXPECT_EQ(records, k_threads * k_records);
}

}  // namespace
}  // namespace corvane_ai::logging
