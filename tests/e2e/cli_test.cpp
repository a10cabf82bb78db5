#include <gtest/gtest.h>

#include "support/process.hpp"

namespace corvane_ai::test {
namespace {

TEST(Cli, NoArgumentsPrintsHelpOnStderrWithStatus2) {
  auto result = run_cli({});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Usage: corvane-ai [OPTIONS] <COMMAND>"), std::string::npos);
}

}  // namespace
}  // namespace corvane_ai::test
