#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/filter.hpp"

namespace corvane_ai::logging {

// A seam for tests: while it lives, records emitted on the thread that made it
// and passing `directives` are rendered as plain lines into `text()` instead of
// reaching the process-wide subscriber.
class Capture {
 public:
  explicit Capture(std::string_view directives = "trace");
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::string& text() const { return m_text; }
  const Filter& filter() const { return m_filter; }
  void add(Level level, std::string_view message, const std::vector<Field>& fields);

 private:
  Filter m_filter;
  std::string m_text;
  Capture* m_outer;
};

}  // namespace corvane_ai::logging
