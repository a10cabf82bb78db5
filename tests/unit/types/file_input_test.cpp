/*
 * Checks that the language follows from the last extension of a file name in any letter case, and
 * that unknown or absent extensions give none.
 */
#include "types/file_input.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane_ai::types {
namespace {

TEST(InferLanguage, FromFinalExtensionIgnoringCase) {
  // Dots in folder names do not count, and a leading dot begins a name, not an extension. The last
  // case puts a non-ASCII byte inside an extension, which must simply fail to match.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.ts", "typescript"},
      {"a.js", "javascript"},
      {"main.go", "golang"},
      {"Client.KT", "kotlin"},
      {"A.Java", "java"},
      {"v.swift", "swift"},
      {"i.php", "php"},
      {"P.cs", "dotnet"},
      {"dir.ts/x.test.ts", "typescript"},
      {"client.mjs", std::nullopt},
      {".ts", std::nullopt},
      {"Makefile", std::nullopt},
      {"a.", std::nullopt},
      {"dir.ts/file", std::nullopt},
      {"-", std::nullopt},
      {"a.t\xffs", std::nullopt},
  };
  for (const auto& [name, language] : cases) EXPECT_EQ(infer_language(name), language) << name;
}

}  // namespace
}  // namespace corvane_ai::types
