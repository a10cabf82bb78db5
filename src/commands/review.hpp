/*
 * Declares the review command's entry point, its empty arguments and a forward-declared Config.
 */
#pragma once

namespace corvane_ai::config {
struct Config;
}

namespace corvane_ai::commands::review {

struct ReviewArgs {};

void run(const ReviewArgs& args, const ::corvane_ai::config::Config& config);

}  // namespace corvane_ai::commands::review
