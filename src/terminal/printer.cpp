#include "terminal/printer.hpp"

#include "terminal/terminal_style.hpp"

namespace corvane_ai::terminal {

namespace {

bool in_range(char c, unsigned char low, unsigned char high) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// Index just past the escape sequence that starts at `start` (an ESC byte).
std::size_t escape_end(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i >= text.size()) return i;
  char kind = text[i++];
  if (kind == '[') {
    // Parameters and intermediates, then one final byte.
    while (i < text.size() && in_range(text[i], 0x20, 0x3f)) ++i;
    if (i < text.size() && in_range(text[i], 0x40, 0x7e)) ++i;
    return i;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A control string, ended by BEL or by the string terminator ESC '\'.
    while (i < text.size()) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == terminal::k_escape && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
      ++i;
    }
    return i;
  }
  // Intermediates then a final byte (character set selection and the like).
  --i;
  while (i < text.size() && in_range(text[i], 0x20, 0x2f)) ++i;
  if (i < text.size() && in_range(text[i], 0x30, 0x7e)) ++i;
  return i;
}

}  // namespace

std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto escape = text.find(terminal::k_escape, i);
    if (escape == std::string_view::npos) escape = text.size();
    out.append(text.substr(i, escape - i));
    if (escape == text.size()) break;
    i = escape_end(text, escape);
  }
  return out;
}

void write_styled(terminal::Sink& sink, std::string_view text) {
  if (sink.color()) {
    sink.write(text);
  } else {
    sink.write(strip_escapes(text));
  }
}

Printer::Printer(terminal::Sink& out, const std::optional<types::GlobalSettings>& settings)
    : Printer(out, settings && settings->output_level == types::OutputLevel::Quiet) {}

}  // namespace corvane_ai::terminal
