#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_ai::types {

// One file sent to the service.
struct FileInput {
  std::optional<std::string> filename;
  std::string body;
  std::optional<std::string> language;

  bool operator==(const FileInput&) const = default;
};

// The language names the service knows; `infer_language` gives one of them.
inline constexpr std::array<std::string_view, 8> k_language_names = {
    "java", "typescript", "javascript", "golang", "dotnet", "kotlin", "swift", "php"};

// The language a file name implies by its final extension (case-insensitive).
std::optional<std::string> infer_language(const std::filesystem::path& name);

}  // namespace corvane_ai::types
