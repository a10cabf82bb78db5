#pragma once

#include <filesystem>
#include <string_view>

namespace corvane_ai::util {

// Replaces the content of the file at `path` (the target of a symbolic link)
// with `text` through a sibling temporary file renamed over it, so that an
// interrupted write leaves the old content whole. The file keeps its mode.
// Throws an Error with the system's reason.
void replace_file(const std::filesystem::path& path, std::string_view text);

// Writes a file the user named for a command's result. A regular file (or the
// target of a link to one) is replaced as replace_file does, and a new one is
// created as any new file would be (0666 less the umask). Anything else — a
// device, a FIFO — is written in place and never replaced, and so is a file in
// a directory that refuses new files. Throws an Error with the system's reason.
void write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace corvane_ai::util
