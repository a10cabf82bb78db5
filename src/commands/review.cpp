/*
 * Hands the command's name to not_available and reads neither of its arguments.
 */
#include "commands/review.hpp"

#include "commands/common.hpp"

namespace corvane_ai::commands::review {

void run(const ReviewArgs&, const ::corvane_ai::config::Config&) { not_available("review"); }

}  // namespace corvane_ai::commands::review
