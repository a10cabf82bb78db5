#pragma once

#include <filesystem>
#include <string_view>

namespace corvane_ai::util {

// Replaces the content of the file at `path` (the target of a symbolic link)
// with `text` through a sibling temporary file renamed over it, so that an
// interrupted write leaves the old content whole. The file keeps its mode.
// Throws an Error with the system's reason.
void replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace corvane_ai::util
