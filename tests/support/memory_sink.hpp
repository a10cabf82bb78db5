#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "terminal/sink.hpp"

namespace corvane_ai::test {

// A sink that keeps what is written, with the terminal facts a test chooses.
class MemorySink final : public terminal::Sink {
 public:
  explicit MemorySink(bool terminal = false, bool color = false, unsigned columns = 0)
      : Sink(terminal, color), m_columns(columns) {}

  void write(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_text += text;
  }
  unsigned columns() const override { return m_columns; }

  std::string text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
  }

 private:
  unsigned m_columns;
  mutable std::mutex m_mutex;
  std::string m_text;
};

}  // namespace corvane_ai::test
