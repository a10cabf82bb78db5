#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane_ai::types {

// One file sent to the service.
struct FileInput {
  std::optional<std::string> filename;
  std::string body;
  std::optional<std::string> language;

  bool operator==(const FileInput&) const = default;
};

// The language a file name implies by its final extension (case-insensitive).
std::optional<std::string> infer_language(const std::filesystem::path& name);

}  // namespace corvane_ai::types
