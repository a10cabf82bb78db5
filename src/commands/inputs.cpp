/*
 * Turns a file on disk into the input record sent to the service. The path is resolved first, and
 * the resolved path then drives everything else: it is what gets read, what the language is
 * inferred from and what the reported name is derived from. A symbolic link is therefore described
 * by its target, not by the link.
 */
#include "commands/inputs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "error.hpp"
#include "util/common.hpp"

namespace corvane_ai::commands::inputs {

namespace {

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
  auto extension = name.filename().extension().string();
  // Covers both no extension and a bare trailing dot ("notes."), whose extension is just ".".
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    // Bytes from 0x80 up are parts of multi-byte characters and stay as they are.
    return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
  });
  for (const auto& [ext, language] : k_languages) {
    if (ext == extension) return std::string(language);
  }
  return std::nullopt;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(std::strerror(errno));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw Error(std::strerror(errno));
  if (!util::is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
  return text;
}

client::models::FileInput file_input_from_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) throw Error(error.message());
  client::models::FileInput input;
  input.body = read_text_file(canonical);
  input.language = infer_language(canonical);
  std::filesystem::path name = canonical;
  auto cwd = std::filesystem::current_path(error);
  if (!error) {
    // Compares whole path elements, not characters: below /work/app, /work/app/tests/a.ts becomes
    // tests/a.ts, while /work/app2/a.ts keeps its absolute name. An unreadable working directory
    // also leaves the name absolute.
    auto [cwd_end, path_end] = std::mismatch(cwd.begin(), cwd.end(), canonical.begin(), canonical.end());
    if (cwd_end == cwd.end() && path_end != canonical.end()) {
      name = canonical.lexically_relative(cwd);
    }
  }
  input.filename = name.string();
  return input;
}

}  // namespace corvane_ai::commands::inputs
