// The Windows side of util/atomic_file.cpp.
#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include <windows.h>

#include "error.hpp"
#include "util/atomic_file.hpp"

namespace corvane_ai::util {

namespace fs = std::filesystem;

namespace {

Error error_of(DWORD code) { return Error(std::system_category().message(static_cast<int>(code))); }

Error last_error() { return error_of(GetLastError()); }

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

// Flushes `file`, then moves `from` over `to` in one step. The handle stays
// open across the move: MoveFileExW opens the file again sharing everything.
// A reader of the target (which the C runtime opens without sharing its
// deletion) holds it only for a moment: the move is tried again meanwhile.
void flush_and_move(HANDLE file, const fs::path& from, const fs::path& to) {
  if (!FlushFileBuffers(file)) throw last_error();
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    auto error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 100) {
      throw error_of(error);
    }
    Sleep(10);
  }
}

// Marks the open file for deletion when its last handle closes.
void delete_on_close(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

// The sibling temporary file is written and flushed, then moved over the
// target in one step; an interrupted write leaves the old content whole.
void replace_file(const fs::path& path, std::string_view text) {
  FileReplacement(path).commit(text);
}

// Windows has no device files a program would name as an output; a file is
// replaced as replace_file does.
void write_output_file(const fs::path& path, std::string_view text) { replace_file(path, text); }

// The turn is the temporary file held open sharing no writing: another
// writer's open fails with a sharing violation until the holder has
// moved the file away, deleted it or ended, and it tries again after a pause.
// A killed run's leftover is nobody's: the next writer opens and reuses it.
struct FileReplacement::Turn {
  fs::path target;
  fs::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;

  Turn() = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (file == INVALID_HANDLE_VALUE) return;
    delete_on_close(file);
    CloseHandle(file);
  }
};

FileReplacement::FileReplacement(const fs::path& path) : m_turn(std::make_unique<Turn>()) {
  auto& turn = *m_turn;
  turn.target = resolved(path);
  auto dir = turn.target.parent_path();
  if (dir.empty()) dir = ".";
  turn.temporary = dir / (L"." + turn.target.filename().wstring() + L".corvane-tmp");
  // A file deleted by a writer that abandoned its turn refuses access until
  // that writer's handle closes: a short while, unlike a folder without rights.
  int denials = 0;
  while (true) {
    turn.file = CreateFileW(turn.temporary.c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (turn.file != INVALID_HANDLE_VALUE) break;
    auto error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && (error != ERROR_ACCESS_DENIED || ++denials > 100)) {
      throw error_of(error);
    }
    Sleep(10);
  }
  if (!SetEndOfFile(turn.file)) {
    auto error = GetLastError();
    CloseHandle(std::exchange(turn.file, INVALID_HANDLE_VALUE));
    throw error_of(error);
  }
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::commit(std::string_view text) {
  auto& turn = *m_turn;
  if (turn.file == INVALID_HANDLE_VALUE) throw Error("the replacement was already committed");
  // On failure the turn's destructor deletes the temporary file.
  write_all(turn.file, text);
  flush_and_move(turn.file, turn.temporary, turn.target);
  CloseHandle(std::exchange(turn.file, INVALID_HANDLE_VALUE));
}

}  // namespace corvane_ai::util
