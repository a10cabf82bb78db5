#include "system/paths.hpp"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform.hpp"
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

// One separator per platform: Windows' backslash whichever was typed, the
// extended-length prefix left out; elsewhere the path's own bytes, where a
// backslash is part of a name.
TEST(Paths, DisplayUsesThePlatformsSeparator) {
  struct Case {
    std::string given;
    std::string windows;
  };
  const std::vector<Case> cases = {
      {"a\\b/c", "a\\b\\c"},
      {"C:/Users/me/x.ts", "C:\\Users\\me\\x.ts"},
      {"\\\\?\\C:\\long\\x.ts", "C:\\long\\x.ts"},
      {"\\\\?\\UNC\\server\\share\\x.ts", "\\\\server\\share\\x.ts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_path(path_from_utf8(c.given)), test::k_windows ? c.windows : c.given)
        << c.given;
  }
}

#ifdef _WIN32
// A path past 260 characters reaches the system's calls in extended-length
// form, absolute and normalised; a short one as it is.
TEST(Paths, LongPathsTakeTheExtendedLengthForm) {
  const std::wstring folder(300, L'd');
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {LR"(a\b.ts)", LR"(a\b.ts)"},
      {L"C:/x/" + folder + L"/y.ts", LR"(\\?\C:\x\)" + folder + LR"(\y.ts)"},
      {L"C:/x/" + folder + L"/../y.ts", LR"(C:\x\y.ts)"},
      {LR"(\\server\share\)" + folder, LR"(\\?\UNC\server\share\)" + folder},
      {LR"(\\?\C:\)" + folder, LR"(\\?\C:\)" + folder},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(win32_path(given), expected);
}
#endif

}  // namespace
}  // namespace corvane_ai::system
