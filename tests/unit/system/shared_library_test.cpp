#include "system/shared_library.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error.hpp"

namespace corvane_ai::system {
namespace {

TEST(SharedLibrary, BindsFunctionsWithTheirDeclaredType) {
  SharedLibrary library("libm.so.6");
  decltype(&::cos) cosine = nullptr;
  library.bind(cosine, "cos");
  EXPECT_EQ(cosine(0.0), 1.0);
}

// Failures are errors naming the library and the loader's reason, never a
// crash, whether the library or only one of its symbols is missing.
TEST(SharedLibrary, FailuresNameTheLibraryAndTheReason) {
  struct Case {
    const char* soname;
    const char* symbol;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"libcorvane-missing.so.0", nullptr, "cannot open shared object file"},
      {"libm.so.6", "corvane_missing_function", "undefined symbol: corvane_missing_function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    try {
      SharedLibrary library(c.soname);
      void (*function)() = nullptr;
      library.bind(function, c.symbol);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      ASSERT_EQ(error.chain().size(), 2u);
      EXPECT_EQ(error.chain()[0], std::string("Failed to load ") + c.soname);
      EXPECT_NE(error.chain()[1].find(c.reason), std::string::npos) << error.chain()[1];
    }
  }
}

}  // namespace
}  // namespace corvane_ai::system
