#include "text/bool_words.hpp"

#include <gtest/gtest.h>

namespace corvane_ai::text {
namespace {

// Only ASCII letters change: the bytes of other characters stay as they are.
TEST(AsciiCase, LowersAndComparesAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("TypeScript-1.KT"), "typescript-1.kt");
  EXPECT_EQ(ascii_lower("\xC4\xB4"
                        "AVA"),
            "\xC4\xB4"
            "ava");
  EXPECT_TRUE(equals_ignoring_case("HTTPS", "https"));
  EXPECT_FALSE(equals_ignoring_case("\xC4\xB4", "\xC4\xB5"));
  EXPECT_FALSE(equals_ignoring_case("java", "javas"));
}

}  // namespace
}  // namespace corvane_ai::text
