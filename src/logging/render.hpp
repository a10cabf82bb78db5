#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.hpp"

namespace corvane_ai::logging {

std::string_view level_name(Level level);

// One record per line: the level name (coloured when `color`), the message,
// then the fields as name=value, and a newline.
void render_line(std::string& out, Level level, std::string_view message,
                 const std::vector<Field>& fields, bool color);

// What the tree layout shows of a record or a span header.
struct TreeEntry {
  std::chrono::nanoseconds elapsed{};  // since logging started
  int depth = 0;                       // spans entered around it
  Level level = Level::Info;
  std::string_view target;
  std::string_view text;  // the message, or the span's name
  const std::vector<Field>* fields = nullptr;
  bool is_span = false;
};

// The indented tree layout: elapsed time, two spaces per enclosing span, the
// level, the target and the message (a span shows as target::name).
void render_tree(std::string& out, const TreeEntry& entry, bool color);

}  // namespace corvane_ai::logging
