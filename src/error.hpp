#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane_ai {

// The program's one error type: a message and the chain of its causes,
// outermost first. Layers that add meaning wrap a lower error with
// `Error(message, cause)` or `rethrow_with_context`.
//
// An error may also say what the user can do about it: hints, added where the
// failure is understood (`with_hint`), kept by every error that wraps it, and
// shown once by the error report after all the messages.
class Error : public std::exception {
 public:
  explicit Error(std::string message);
  Error(std::string message, const std::exception& cause);

  // Every link of the chain, outermost first (never empty).
  const std::vector<std::string>& chain() const noexcept { return m_chain; }
  const std::string& message() const noexcept { return m_chain.front(); }
  const char* what() const noexcept override { return m_chain.front().c_str(); }

  // What to do next, in the order added: one line each, without "hint: ".
  const std::vector<std::string>& hints() const noexcept { return m_hints; }
  Error& with_hint(std::string hint) & {
    m_hints.push_back(std::move(hint));
    return *this;
  }
  Error&& with_hint(std::string hint) && {
    m_hints.push_back(std::move(hint));
    return std::move(*this);
  }

  // The same error with `prefix` written in front of its first message (no
  // new link), as "path: " before a system's reason.
  Error prefixed(std::string_view prefix) const;

 private:
  std::vector<std::string> m_chain;
  std::vector<std::string> m_hints;
};

// The links of any exception: an Error's chain, or the single `what()` of a
// foreign exception.
std::vector<std::string> chain_of(const std::exception& error);

// The hints of any exception: an Error's, none for a foreign exception.
std::vector<std::string> hints_of(const std::exception& error);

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
