#include "logging/logging.hpp"

#include <gtest/gtest.h>

#include "logging/capture.hpp"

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

}  // namespace
}  // namespace corvane_ai::logging
