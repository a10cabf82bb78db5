/*
 * Holds escape sequences as constants, with helpers that wrap text in them. Styles::apply alone
 * decides between styled and plain text; the role methods only choose codes and pass them on, so a
 * caller sets `on` once and need not branch on colour itself.
 */
#pragma once

// The ANSI escape sequences the program writes, in one place.

#include <string>
#include <string_view>

namespace corvane_ai::terminal {

inline constexpr std::string_view k_reset = "\x1b[0m";
inline constexpr std::string_view k_bold = "\x1b[1m";
inline constexpr std::string_view k_normal_intensity = "\x1b[22m";
inline constexpr std::string_view k_underline = "\x1b[4m";
inline constexpr std::string_view k_red = "\x1b[31m";
inline constexpr std::string_view k_green = "\x1b[32m";
inline constexpr std::string_view k_yellow = "\x1b[33m";
inline constexpr std::string_view k_blue = "\x1b[34m";
inline constexpr std::string_view k_magenta = "\x1b[35m";
inline constexpr std::string_view k_white = "\x1b[37m";
inline constexpr std::string_view k_grey = "\x1b[90m";
inline constexpr std::string_view k_default_foreground = "\x1b[39m";
// The carriage return is needed because the erase leaves the cursor in its column; without it,
// later text would start mid-line.
inline constexpr std::string_view k_clear_line = "\r\x1b[2K";
inline constexpr char k_escape = '\x1b';

// `text` between `codes` and a reset.
inline std::string styled(std::string_view text, std::string_view codes) {
  // The closing reset ends all attributes, not just those in `codes`, so styled text nested in
  // other styled text leaves the rest of the outer text plain.
  std::string out(codes);
  out += text;
  out += k_reset;
  return out;
}

// The styles of help and usage-error text; plain when `on` is false.
struct Styles {
  bool on = false;
  std::string apply(std::string_view text, std::string_view codes) const {
    return on ? styled(text, codes) : std::string(text);
  }
  std::string header(std::string_view text) const {
    return apply(text, std::string(k_bold) + std::string(k_underline) + std::string(k_yellow));
  }
  std::string literal(std::string_view text) const { return apply(text, k_green); }
  std::string placeholder(std::string_view text) const { return apply(text, k_white); }
  std::string error_label(std::string_view text) const {
    return apply(text, std::string(k_bold) + std::string(k_red));
  }
  std::string valid(std::string_view text) const {
    return apply(text, std::string(k_bold) + std::string(k_underline) + std::string(k_green));
  }
  std::string invalid(std::string_view text) const { return error_label(text); }
};

}  // namespace corvane_ai::terminal
