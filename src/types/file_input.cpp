#include "types/file_input.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace corvane_ai::types {
namespace {

// .NET sources come in three languages; all of them mean the same target.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> k_languages{{
    {"ts", "typescript"},
    {"js", "javascript"},
    {"go", "golang"},
    {"kt", "kotlin"},
    {"java", "java"},
    {"swift", "swift"},
    {"php", "php"},
    {"cs", "dotnet"},
    {"fs", "dotnet"},
    {"vb", "dotnet"},
}};

}  // namespace

std::optional<std::string> infer_language(const std::filesystem::path& name) {
  // path::extension treats a leading dot (".ts") as no extension, as wanted.
  // As UTF-8 whatever the platform's narrow encoding.
  auto wide = name.filename().extension().u8string();
  std::string extension(wide.begin(), wide.end());
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  for (const auto& [ext, language] : k_languages) {
    if (ext == extension) return std::string(language);
  }
  return std::nullopt;
}

}  // namespace corvane_ai::types
