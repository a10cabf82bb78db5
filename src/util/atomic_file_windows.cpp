// The Windows side of util/atomic_file.cpp.
#include <algorithm>
#include <string>
#include <system_error>

#include <windows.h>

#include "error.hpp"
#include "util/atomic_file.hpp"

namespace corvane_ai::util {

namespace fs = std::filesystem;

namespace {

Error last_error() {
  auto code = GetLastError();
  return Error(std::system_category().message(static_cast<int>(code)));
}

// A link is followed to the file it names, so that the link stays a link.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto target = fs::canonical(path, error);
  return error ? path : target;
}

void write_all(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, text.data(), chunk, &written, nullptr)) throw last_error();
    text.remove_prefix(written);
  }
}

}  // namespace

// The sibling temporary file is written and flushed, then moved over the
// target in one step; an interrupted write leaves the old content whole.
void replace_file(const fs::path& path, std::string_view text) {
  auto target = resolved(path);
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";
  fs::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = dir / (L"." + target.filename().wstring() + L".tmp-" +
                       std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      throw last_error();
    }
  }
  auto abandon = [&](Error error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temporary.c_str());
    throw error;
  };
  try {
    write_all(file, text);
  } catch (const Error& error) {
    abandon(error);
  }
  if (!FlushFileBuffers(file)) abandon(last_error());
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    abandon(last_error());
  }
}

// Windows has no device files a program would name as an output; a file is
// replaced as replace_file does.
void write_output_file(const fs::path& path, std::string_view text) { replace_file(path, text); }

}  // namespace corvane_ai::util
