/*
 * Pins the text form of durations below and above one minute.
 */
#include "text/duration.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::text {
namespace {

TEST(DurationText, SecondsThenMinutes) {
  using std::chrono::seconds;
  // Minutes do not roll over into hours: 3725 is 62 * 60 + 5, hence 62m 05s.
  const std::pair<seconds, std::string> cases[] = {
      {seconds(0), "0s"},      {seconds(12), "12s"},     {seconds(59), "59s"},
      {seconds(60), "1m 00s"}, {seconds(121), "2m 01s"}, {seconds(3725), "62m 05s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(duration_text(duration), text);
}

}  // namespace
}  // namespace corvane_ai::text
