/*
 * Checks that header lookup ignores the case of names, returns the first of repeated entries and
 * gives nullopt without a match.
 */
#include "service/headers.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::service {
namespace {

TEST(HeaderValue, FirstValueAnyCase) {
  Headers headers{{"Accept", "a"}, {"x-Thing", "first"}, {"X-THING", "second"}};
  EXPECT_EQ(header_value(headers, "X-Thing"), "first");
  EXPECT_EQ(header_value(headers, "missing"), std::nullopt);
}

}  // namespace
}  // namespace corvane_ai::service
