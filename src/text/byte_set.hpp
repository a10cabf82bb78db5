#pragma once

#include <cstddef>
#include <string_view>

namespace corvane_ai::text {

// A set of bytes to scan text for. The standard find_first_of looks each
// byte up in its set through a call of its own; a table is several times
// faster on the short runs a parser scans.
class ByteSet {
 public:
  consteval explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) m_in[static_cast<unsigned char>(c)] = true;
  }

  bool contains(char c) const { return m_in[static_cast<unsigned char>(c)]; }

  // The first byte of `text` at or after `at` in the set, or npos.
  std::size_t find(std::string_view text, std::size_t at = 0) const {
    for (; at < text.size(); ++at) {
      if (contains(text[at])) return at;
    }
    return std::string_view::npos;
  }

 private:
  bool m_in[256] = {};
};

}  // namespace corvane_ai::text
