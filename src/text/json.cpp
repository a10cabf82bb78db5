/*
 * Writes and lays out JSON text without parsing it. append_json_string copies unescaped runs
 * whole, using find_json_special to jump to the next byte that needs an escape. indent_json walks
 * its input once, tracking only the nesting depth and whether it is inside a string, so it expects
 * valid compact JSON and does not check it.
 */
#include "text/json.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace corvane_ai::text {

std::size_t find_json_special(std::string_view text, std::size_t from, bool stop_at_non_ascii) {
  // Eight bytes at a time, as most strings have no such byte at all.
  constexpr std::uint64_t k_ones = 0x0101010101010101;
  constexpr std::uint64_t k_highs = 0x8080808080808080;
  // High bit set in each byte below `n` (exact up to the first such byte).
  auto below = [](std::uint64_t x, std::uint64_t n) { return (x - k_ones * n) & ~x & k_highs; };
  std::uint64_t non_ascii = stop_at_non_ascii ? k_highs : 0;
  for (; from + 8 <= text.size(); from += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + from, 8);
    // XOR turns a matching byte into zero, the only value below 1, so the same test finds quotes
    // and backslashes.
    auto hits = below(word, 0x20) | below(word ^ (k_ones * '"'), 1) |
                below(word ^ (k_ones * '\\'), 1) | (word & non_ascii);
    // Relies on little-endian words, where the lowest bits hold the first byte: a hit in the third
    // byte sets bit 23, and 23 / 8 gives index 2. Borrows can only mark false hits above a real
    // one, so the lowest is exact.
    if (hits != 0) return from + static_cast<std::size_t>(std::countr_zero(hits) / 8);
  }
  for (; from < text.size(); ++from) {
    auto c = static_cast<unsigned char>(text[from]);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
  }
  return from;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (auto i = find_json_special(text, 0); i < text.size(); i = find_json_special(text, run)) {
    out.append(text.data() + run, i - run);
    run = i + 1;
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr std::string_view k_hex = "0123456789abcdef";
        out += "\\u00";
        out += k_hex[c >> 4];
        out += k_hex[c & 0xF];
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string indent_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 4);
  std::size_t depth = 0;
  auto new_line = [&] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_string) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        // An empty container stays on one line; its closer is consumed here, so the depth is not
        // raised.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
        } else {
          ++depth;
          new_line();
        }
        break;
      case '}':
      case ']':
        // The guard keeps an unmatched closer from wrapping the unsigned depth round to a huge
        // indent.
        if (depth > 0) --depth;
        new_line();
        out += c;
        break;
      case ',':
        out += c;
        new_line();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace corvane_ai::text
