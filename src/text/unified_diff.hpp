#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane_ai::text {

// The unified diff that turns `before` into `after`, as diff -u and git diff
// write it: the two header lines naming `old_label` and `new_label`, then one
// hunk per group of changes with `context` unchanged lines around it. Lines
// are compared with their line breaks, so a last line without one differs
// from the same line with one and is marked "\ No newline at end of file".
// Empty when the texts are equal.
std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view old_label, std::string_view new_label,
                         std::size_t context = 3);

}  // namespace corvane_ai::text
