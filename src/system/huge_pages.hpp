#pragma once

#include <cstddef>
#include <string>

namespace corvane_ai::system {

// Asks for huge pages under a large output buffer, reserved beforehand:
// faulting in megabytes page by page costs about a third as much again as
// the parse that fills them. Does nothing where the system cannot.
void prefer_huge_pages(std::string& buffer);

// An empty buffer for a large output of about `size` bytes, with room for
// what a caller later writes around it (a request around a document) without
// moving it, on huge pages where the system has them.
std::string output_buffer(std::size_t size);

}  // namespace corvane_ai::system
