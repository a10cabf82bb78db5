// The Windows side of util/atomic_file.cpp.
#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include <windows.h>

#include "error.hpp"
#include "system/atomic_file.hpp"
#include "system/file.hpp"
#include "system/paths.hpp"
#include "system/signal_cleanup.hpp"

namespace corvane_ai::system {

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

// Whether another program holds the file at `path` open without sharing its
// deletion, which a move over it needs: the system refuses even a request for
// nothing but that right.
bool held_open(const fs::path& path) {
  HANDLE file = CreateFileW(win32_path(path).c_str(), DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Moves `from` over `to` in one step. A reader of the target that does not
// share its deletion (the C runtime's open does not) holds it only for a
// moment: the move is tried again meanwhile. A target still held after that
// is another program's open file, which the user can close.
void move_over(const fs::path& from, const fs::path& to) {
  auto target = win32_path(to);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    auto error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) throw error_of(error);
    if (attempt == 100) {
      if (error == ERROR_SHARING_VIOLATION || held_open(to)) {
        throw held_open_error(to, "replaced");
      }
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

// In the form the system's calls take, long as it may be.
fs::path sibling(const fs::path& target, const wchar_t* suffix) {
  auto dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return win32_path(dir / (L"." + target.filename().wstring() + suffix));
}

}  // namespace

// The sibling temporary file is written and flushed, then moved over the
// target in one step; an interrupted write leaves the old content whole.
void replace_file(const fs::path& path, std::string_view text, const LockWait& wait) {
  FileReplacement(path, wait).commit(text);
}

// Windows has no device files a program would name as an output; a file is
// replaced as replace_file does.
void write_output_file(const fs::path& path, std::string_view text, const LockWait& wait) {
  replace_file(path, text, wait);
}

// The turn is a sibling lock file held open sharing nothing, and deleted by
// the system when its handle closes, however the process ends: another
// writer's open fails with a sharing violation until then, and it tries again
// after a pause, up to the wait's limit. The temporary file is closed before it is moved, so that
// no handle of a writer stays on the target to refuse its readers.
struct FileReplacement::Turn {
  fs::path target;
  HANDLE lock = INVALID_HANDLE_VALUE;

  Turn() = default;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  }
};

FileReplacement::FileReplacement(const fs::path& path, const LockWait& wait)
    : m_turn(std::make_unique<Turn>()) {
  auto& turn = *m_turn;
  turn.target = resolved(path);
  auto lock = sibling(turn.target, L".corvane-lock");
  LockWaiter waiter(wait, lock);
  // A lock file being deleted refuses access until its holder's handle
  // closes: a short while, unlike a folder without rights.
  int denials = 0;
  while (true) {
    turn.lock = CreateFileW(lock.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (turn.lock != INVALID_HANDLE_VALUE) break;
    auto error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      waiter.pause();
      continue;
    }
    if (error != ERROR_ACCESS_DENIED || ++denials > 100) throw error_of(error);
    Sleep(10);
  }
}

FileReplacement::~FileReplacement() = default;

// A killed run's temporary file is deleted first (a link, not what it leads
// to); a failed write deletes the new one, and so does Ctrl-C meanwhile.
void FileReplacement::commit(std::string_view text) {
  auto& turn = *m_turn;
  if (turn.lock == INVALID_HANDLE_VALUE) throw Error("the replacement was already committed");
  RemovedOnSignal temporary(sibling(turn.target, L".corvane-tmp"));
  DeleteFileW(temporary.path().c_str());
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  if (!temporary.make([&] {
        file = CreateFileW(temporary.path().c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        return file != INVALID_HANDLE_VALUE;
      })) {
    throw error_of(error);
  }
  try {
    write_all(file, text);
    if (!FlushFileBuffers(file)) throw last_error();
  } catch (...) {
    delete_on_close(file);
    CloseHandle(file);
    temporary.forget();
    throw;
  }
  CloseHandle(file);
  try {
    move_over(temporary.path(), turn.target);
  } catch (...) {
    temporary.remove();
    throw;
  }
  // Given up before the turn ends: the next writer may make the name anew.
  temporary.forget();
  CloseHandle(std::exchange(turn.lock, INVALID_HANDLE_VALUE));
}

}  // namespace corvane_ai::system
