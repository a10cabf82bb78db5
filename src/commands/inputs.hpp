#pragma once

#include <filesystem>

#include "client/models.hpp"

namespace corvane_ai::commands::inputs {

// Reads a file on disk into a FileInput: its name relative to the working
// directory when below it, its text, and the language its extension implies.
// Throws an Error when the file cannot be read.
client::models::FileInput file_input_from_path(const std::filesystem::path& path);

}  // namespace corvane_ai::commands::inputs
