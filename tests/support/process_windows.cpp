// The Windows side of support/process.cpp: children started with
// CreateProcessW, their output read through pipes by one thread per stream.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <windows.h>

#include "support/process.hpp"

namespace corvane_ai::test {

namespace {

// The first call passes no buffer and returns the number of UTF-16 units needed, the second fills
// a string of that size. The length is given explicitly, so no terminating NUL is counted. Empty
// text returns early because the API treats a length of zero as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The reverse of `wide`, with the same two calls: measure, then convert.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// A Unix path given by the build (Wine runs the tests) names the same file
// through Wine's Z: drive.
std::wstring program_path(const std::string& path) {
  // For example, "/opt/app" becomes "Z:\opt\app". Text that does not start with a slash passes
  // through unchanged.
  auto text = wide(path);
  if (text.starts_with(L"/")) {
    std::replace(text.begin(), text.end(), L'/', L'\\');
    text = L"Z:" + text;
  }
  return text;
}

// One argument quoted the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument must be quoted too, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are counted until the next character is
    // known. One backslash before a quote in the argument becomes 1 * 2 + 1 = 3 and then the
    // quote, which is read back as one backslash and a literal quote. Before other characters the
    // count stays as it was.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Owns one Windows handle and closes it once; copying is disabled because two owners would close
// it twice.
struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : value(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  // Setting null makes a second call do nothing, so `run` can close a handle early and leave the
  // rest to the destructor. Both values that mean no handle are accepted: null and the
  // INVALID_HANDLE_VALUE of a failed CreateFileW.
  void reset() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    value = nullptr;
  }
};

// A pipe whose `child` end is inheritable.
void make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&read_end.value, &write_end.value, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // CreatePipe made both ends inheritable; this takes it back for the parent's end. A child that
  // inherited the write end of its own standard input would never see the end of that input.
  SetHandleInformation(child_reads ? write_end.value : read_end.value, HANDLE_FLAG_INHERIT, 0);
}

HANDLE open_for_child(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::thread drain(HANDLE pipe, std::string& sink) {
  return std::thread([pipe, &sink] {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
  });
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  make_pipe(in_read, in_write, true);
  if (options.stdout_file) {
    out_write.value = open_for_child(*options.stdout_file);
  } else {
    make_pipe(out_read, out_write, false);
    // With no read end left, the child's writes to standard output fail. The null value also tells
    // the code below to start no reader.
    if (options.stdout_reader_gone) out_read.reset();
  }
  if (options.stderr_file) {
    err_write.value = open_for_child(*options.stderr_file);
  } else {
    make_pipe(err_read, err_write, false);
  }

  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line += L' ';
    // The program name is recognised by the command line still being empty, so only argv[0] gets
    // the Z: treatment. argv must not be empty, as argv[0] is used again for the start.
    command_line += quoted(command_line.empty() ? program_path(arg) : wide(arg));
  }
  // Environment blocks are sorted by name, each entry ended by a NUL.
  auto env = test_environment(options.env);
  std::sort(env.begin(), env.end());
  std::wstring block;
  for (const auto& entry : env) block += wide(entry) + L'\0';
  // One more NUL, an empty entry, ends the whole block.
  block += L'\0';
  std::wstring cwd = options.cwd ? options.cwd->wstring() : std::wstring();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read.value;
  startup.hStdOutput = out_write.value;
  startup.hStdError = err_write.value;
  PROCESS_INFORMATION process{};
  // The command line is passed through `data()` because CreateProcessW may write to it. Handle
  // inheritance has to be on for the three standard handles to reach the child.
  if (!CreateProcessW(program_path(argv[0]).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    RunResult failed;
    failed.status = 127;
    failed.err = "could not start the program: error " + std::to_string(GetLastError());
    return failed;
  }
  Handle child(process.hProcess);
  CloseHandle(process.hThread);
  // The child has its own copies now. If the parent kept the write ends open, the reading threads
  // would never see the end of the output and the joins below would hang.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  RunResult result;
  std::thread out_thread, err_thread;
  if (out_read.value != nullptr && !options.stdout_file)
    out_thread = drain(out_read.value, result.out);
  if (err_read.value != nullptr) err_thread = drain(err_read.value, result.err);
  DWORD written = 0;
  // The readers must already be running here: a child that fills its output pipe before reading
  // its input would block, and so would this write.
  if (!options.stdin_text.empty()) {
    WriteFile(in_write.value, options.stdin_text.data(),
              static_cast<DWORD>(options.stdin_text.size()), &written, nullptr);
  }
  // Closing the pipe is the end of input for the child; one that reads to the end would otherwise
  // keep the wait below from returning.
  in_write.reset();
  WaitForSingleObject(child.value, INFINITE);
  // The threads append to `result`, so both must have ended before it is returned.
  if (out_thread.joinable()) out_thread.join();
  if (err_thread.joinable()) err_thread.join();
  DWORD code = 0;
  GetExitCodeProcess(child.value, &code);
  // Codes above the range of int turn negative: 0xC0000005, an access violation, is -1073741819.
  result.status = static_cast<int>(code);
  return result;
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one, so the step is the length
  // plus the NUL.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // Entries such as "=C:=C:\" are the drives' working directories.
    if (*entry != L'=') entries.push_back(utf8(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{CORVANE_AI_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, options);
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  return run(argv, options);
}

// Wine runs Windows programs only; tests look for Windows ones on PATH.
std::string find_program(const std::string& name) {
  auto path = wide(name + ".exe");
  wchar_t found[MAX_PATH];
  // Without a folder list SearchPathW uses the system's own search order. When it finds nothing,
  // the name is returned as given, without ".exe".
  if (SearchPathW(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr) > 0) return utf8(found);
  return name;
}

}  // namespace corvane_ai::test
