/*
 * Checks that nested with_context calls turn a thrown exception into a chain of messages,
 * outermost first, and that results pass through when nothing is thrown.
 */
#include "error.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace corvane_ai {
namespace {

TEST(Error, ContextWrapsCausesOutermostFirst) {
  try {
    with_context("outer", [] {
      // The stated int matters: a lambda that only throws would otherwise be deduced to return
      // void.
      with_context("middle", []() -> int { throw std::runtime_error("inner"); });
      return 0;
    });
    FAIL() << "expected a throw";
  } catch (const Error& error) {
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"outer", "middle", "inner"}));
    EXPECT_STREQ(error.what(), "outer");
  }
}

TEST(Error, ChainOfForeignExceptionIsItsMessage) {
  EXPECT_EQ(chain_of(std::runtime_error("boom")), std::vector<std::string>{"boom"});
  EXPECT_EQ(chain_of(Error("a", Error("b"))), (std::vector<std::string>{"a", "b"}));
}

TEST(Error, WithContextPassesValuesThrough) {
  EXPECT_EQ(with_context("never shown", [] { return 42; }), 42);
}

}  // namespace
}  // namespace corvane_ai
