#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_environment.hpp"

namespace corvane_ai::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  // Applied to the environment of `test_environment`, as for every process a
  // test starts.
  EnvChanges env;
  std::optional<std::filesystem::path> cwd;
  std::string stdin_text;
  // Write standard error to this file instead of a pipe.
  std::optional<std::filesystem::path> stderr_file;
  // Write standard output to this file (such as /dev/full) instead of a pipe.
  std::optional<std::filesystem::path> stdout_file;
  // Standard output is a pipe whose reader has already gone away.
  bool stdout_reader_gone = false;
};

// A null-terminated array of pointers into `strings`, as execve wants it.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

// This process's environment as NAME=value entries.
std::vector<std::string> current_environment();

// Runs the built corvane-ai binary with `args` (without the program name), in
// the environment of `test_environment(options.env)`.
RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options = {});

// The full path of a program found on PATH (the process runner does not
// search it), or /usr/bin/NAME when none is found.
std::string find_program(const std::string& name);

// Runs any program with argv as given, in the same environment.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

#ifndef _WIN32
// In a child between fork and exec: SIGINT, SIGTERM and SIGHUP unblocked and
// with their default actions, so that a test signalling the child sees the
// same however the tests were started (under nohup, in the background of a
// script, which ignores SIGINT).
void reset_signals();

// Whether process `pid` waits for another writer's turn of a file: it holds a
// lock file (`.<name>.corvane-lock`) open without a lock on it, as Linux's
// /proc/<pid>/fdinfo shows, where the holder's descriptor lists its lock. A
// test knows a writer waits for its turn without giving it time.
bool waits_for_lock(int pid);
#endif

}  // namespace corvane_ai::test
