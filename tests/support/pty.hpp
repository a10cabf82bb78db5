#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/process.hpp"

namespace corvane_ai::test {

struct PtyOptions {
  EnvChanges env;
  // Send standard error here instead of the terminal.
  std::optional<std::filesystem::path> stderr_file;
  unsigned short columns = 80;
};

// A program running with a new pseudo-terminal as its standard input, output
// and error (input echo off). Killed if still running when destroyed.
class PtyProcess {
 public:
  PtyProcess(const std::vector<std::string>& argv, const PtyOptions& options = {});
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types `text` into the terminal.
  void send(std::string_view text);
  // Reads until `done(output())` holds; false if the program closed the
  // terminal or `timeout` passed first. The timeout only guards against hangs.
  bool read_until(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads everything up to the end and returns the exit status.
  int wait();

  // Everything the program wrote to the terminal so far.
  const std::string& output() const { return m_output; }

 private:
  // Reads what is available within `timeout`; false at the end of output.
  bool read_some(std::chrono::milliseconds timeout);

  int m_master = -1;
  pid_t m_pid = -1;
  std::string m_output;
};

}  // namespace corvane_ai::test
