#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace corvane_ai {

// The program's one error type: a message and the chain of its causes,
// outermost first. Layers that add meaning wrap a lower error with
// `Error(message, cause)` or `rethrow_with_context`.
class Error : public std::exception {
 public:
  explicit Error(std::string message);
  Error(std::string message, const std::exception& cause);

  // Every link of the chain, outermost first (never empty).
  const std::vector<std::string>& chain() const noexcept { return m_chain; }
  const std::string& message() const noexcept { return m_chain.front(); }
  const char* what() const noexcept override { return m_chain.front().c_str(); }

 private:
  std::vector<std::string> m_chain;
};

// The links of any exception: an Error's chain, or the single `what()` of a
// foreign exception.
std::vector<std::string> chain_of(const std::exception& error);

// The system's reason for an errno value, "No such file or directory".
Error errno_error(int code);

// Inside a catch block: throws an Error with `message` in front of the
// exception being handled.
[[noreturn]] void rethrow_with_context(std::string message);

// Runs `body`; if it throws, the error gains `message` as its outer link.
template <typename Body>
decltype(auto) with_context(std::string message, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    rethrow_with_context(std::move(message));
  }
}

}  // namespace corvane_ai
