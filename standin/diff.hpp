#pragma once

// Unified diffs between two texts, and applying them: the changes the
// stand-in's review recommendations propose.

#include <optional>
#include <string>
#include <vector>

namespace corvane_ai::standin {

using Lines = std::vector<std::string>;

// The lines of `text` without their `\n`s.
Lines split_lines(const std::string& text);

// `lines`, each ended by `\n`.
std::string join_lines(const Lines& lines);

// A unified diff turning `before` into `after`, with three lines of context.
std::string unified_diff(const std::string& filename, const std::string& before,
                         const std::string& after);

// `text` with `diff` applied; nothing when a hunk does not match.
std::optional<std::string> apply_diff(const std::string& text, const std::string& diff);

}  // namespace corvane_ai::standin
