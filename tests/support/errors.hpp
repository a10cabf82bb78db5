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

// Every link of the Error that `body` throws, each ending in a line break.
inline std::string chain_text(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    std::string text;
    for (const auto& link : error.chain()) text += link + "\n";
    return text;
  }
  return "<no error>\n";
}

}  // namespace corvane_ai::test
