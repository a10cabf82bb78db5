// Windows has no pseudo-terminals: tests that need one skip there
// (test::k_windows) before starting a PtyProcess.
#include <stdexcept>

#include "support/pty.hpp"

namespace corvane_ai::test {

PtyProcess::PtyProcess(const std::vector<std::string>&, const PtyOptions&) {
  throw std::runtime_error("pseudo-terminals do not exist on Windows");
}

PtyProcess::~PtyProcess() = default;

void PtyProcess::send(std::string_view) {}

bool PtyProcess::read_until(const std::function<bool(const std::string&)>&,
                            std::chrono::milliseconds) {
  return false;
}

int PtyProcess::wait() { return -1; }

bool PtyProcess::read_some(std::chrono::milliseconds) { return false; }

}  // namespace corvane_ai::test
