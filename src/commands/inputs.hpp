#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/models.hpp"

namespace corvane_ai::commands::inputs {

// The language a file name implies by its final extension (case-insensitive).
std::optional<std::string> infer_language(const std::filesystem::path& name);

// Reads a file whole as UTF-8 text. Throws an Error with the system's reason,
// or "stream did not contain valid UTF-8".
std::string read_text_file(const std::filesystem::path& path);

// Reads a file on disk into a FileInput: its canonical name relative to the
// working directory when below it, its text, and the language its extension
// implies. Throws an Error when the file cannot be resolved or read.
client::models::FileInput file_input_from_path(const std::filesystem::path& path);

}  // namespace corvane_ai::commands::inputs
