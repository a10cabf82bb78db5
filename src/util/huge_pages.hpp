#pragma once

#include <string>

namespace corvane_ai::util {

// Asks for huge pages under a large output buffer, reserved beforehand:
// faulting in megabytes page by page costs about a third as much again as
// the parse that fills them. Does nothing where the system cannot.
void prefer_huge_pages(std::string& buffer);

}  // namespace corvane_ai::util
