#pragma once

#include <functional>
#include <string>

#include "error.hpp"

namespace corvane_ai::test {

// The outermost message of the Error that `body` throws, or "<no error>".
inline std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.message();
  }
  return "<no error>";
}

}  // namespace corvane_ai::test
