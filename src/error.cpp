/*
 * Flattens nested failures into one Error: wrapping a cause copies its messages and hints into the
 * new object, so nothing keeps a pointer to the exception that was caught.
 */
#include "error.hpp"

#include <cstring>

namespace corvane_ai {

Error::Error(std::string message) : m_chain{std::move(message)} {}

Error::Error(std::string message, const std::exception& cause) : m_chain{std::move(message)} {
  auto causes = chain_of(cause);
  m_chain.insert(m_chain.end(), causes.begin(), causes.end());
  m_hints = hints_of(cause);
}

Error Error::prefixed(std::string_view prefix) const {
  Error copy = *this;
  // Both constructors store a message first, so front() exists here.
  copy.m_chain.front().insert(0, prefix);
  return copy;
}

std::vector<std::string> chain_of(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    return own->chain();
  }
  return {error.what()};
}

std::vector<std::string> hints_of(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->hints();
  return {};
}

void rethrow_with_context(std::string message) {
  try {
    // Rethrowing is how the current exception's type is found; with none being handled, `throw;`
    // ends in std::terminate.
    throw;
  } catch (const std::exception& cause) {
    throw Error(std::move(message), cause);
  } catch (...) {
    throw Error(std::move(message), Error("unknown error"));
  }
}

Error errno_error(int code) { return Error(std::strerror(code)); }

}  // namespace corvane_ai
