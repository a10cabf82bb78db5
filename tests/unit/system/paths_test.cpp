#include "system/paths.hpp"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane_ai::system {
namespace {

namespace fs = std::filesystem;

// On Windows a path made from a plain string reads it in another encoding
// than UTF-8: the program's own conversions must round-trip, and name the
// same file the wide-character APIs see.
TEST(Paths, Utf8TextRoundTripsAndNamesTheSameFile) {
  const std::string name = "Schrödinger ☕ 猫.toml";
  auto path = path_from_utf8(name);
  EXPECT_EQ(utf8_path(path), name);
  EXPECT_EQ(display_path(path), name);
  EXPECT_TRUE(path.u8string() == std::u8string(u8"Schrödinger ☕ 猫.toml"));

  test::TempDir dir;
  std::ofstream(dir.path() / path) << "x";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(utf8_path(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(Paths, DisplayUsesForwardSlashes) {
  EXPECT_EQ(display_path(path_from_utf8("a\\b/c")), "a/b/c");
}

}  // namespace
}  // namespace corvane_ai::system
