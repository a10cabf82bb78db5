/*
 * Turns records into text, appending to a string the caller owns, in either a plain line or a tree
 * layout with time, indent and target. Both layouts share the level and field helpers and end with
 * one newline. Messages go through `terminal_safe_line`, while field values are appended as they
 * are, so text values need `text_field` first to be quoted and escaped.
 */
#include "logging/render.hpp"

#include <fmt/format.h>

#include "terminal/terminal_style.hpp"
#include "text/utf8.hpp"

namespace corvane_ai::logging {

namespace {

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Trace:
      return terminal::k_magenta;
    case Level::Debug:
      return terminal::k_blue;
    case Level::Info:
      return terminal::k_green;
    case Level::Warn:
      return terminal::k_yellow;
    case Level::Error:
      return terminal::k_red;
  }
  return "";
}

void append_level(std::string& out, Level level, bool color) {
  // Colour codes wrap only the level name, and the foreground is put back so the rest of the line
  // keeps the default.
  if (color) out += level_color(level);
  out += level_name(level);
  if (color) out += terminal::k_default_foreground;
}

void append_fields(std::string& out, const std::vector<Field>& fields) {
  for (const auto& field : fields) {
    out += ' ';
    out += field.name;
    out += '=';
    out += field.value;
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "";
}

Field text_field(std::string name, std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          quoted += fmt::format("\\u{{{:x}}}", byte);
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return {std::move(name), std::move(quoted)};
}

void render_line(std::string& out, Level level, std::string_view message,
                 const std::vector<Field>& fields, bool color) {
  append_level(out, level, color);
  out += ' ';
  out += text::terminal_safe_line(message);
  append_fields(out, fields);
  out += '\n';
}

void render_tree(std::string& out, const TreeEntry& entry, bool color) {
  auto seconds = std::chrono::duration<double>(entry.elapsed).count();
  // The seconds are right-aligned in eight columns: 1.5 prints as three spaces, `1.500` and then
  // `s`.
  out += fmt::format("{:>8.3f}s ", seconds);
  out.append(static_cast<std::size_t>(entry.depth) * 2, ' ');
  // Level names padded to one width keep the targets in a column.
  if (level_name(entry.level).size() == 4) out += ' ';
  append_level(out, entry.level, color);
  out += ' ';
  if (entry.is_span) {
    out += entry.target;
    out += "::";
    if (color) out += terminal::k_bold;
    out += text::terminal_safe_line(entry.text);
    if (color) out += terminal::k_normal_intensity;
  } else {
    out += entry.target;
    out += ": ";
    out += text::terminal_safe_line(entry.text);
  }
  // Fields are optional in this layout: a null pointer prints none.
  if (entry.fields) append_fields(out, *entry.fields);
  out += '\n';
}

}  // namespace corvane_ai::logging
