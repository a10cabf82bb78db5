#pragma once

#include <functional>
#include <string>
#include <vector>

#include "error.hpp"

namespace corvane_ai::test {

// Every link of the Error that `body` throws, outermost first; none if it
// throws none.
inline std::vector<std::string> error_chain_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.chain();
  }
  return {};
}

// The outermost message of the Error that `body` throws, or "<no error>".
inline std::string error_of(const std::function<void()>& body) {
  auto chain = error_chain_of(body);
  return chain.empty() ? "<no error>" : chain.front();
}

// Every link of the Error that `body` throws, each ending in a line break.
inline std::string chain_text(const std::function<void()>& body) {
  auto chain = error_chain_of(body);
  if (chain.empty()) return "<no error>\n";
  std::string text;
  for (const auto& link : chain) text += link + "\n";
  return text;
}

// The hints of the Error that `body` throws; none if it throws none.
inline std::vector<std::string> error_hints_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.hints();
  }
  return {};
}

}  // namespace corvane_ai::test
