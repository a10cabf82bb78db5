/*
 * Reserves large string buffers and advises the system to back the whole 2 MiB blocks inside them
 * with huge pages.
 */
#include "system/huge_pages.hpp"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace corvane_ai::system {

void prefer_huge_pages(std::string& buffer) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t k_huge = 2u << 20;
  // The start rounds up and the end down, so no neighbouring memory is named: a buffer from 3 to 9
  // MiB gives 4 to 8.
  auto first = (reinterpret_cast<std::uintptr_t>(buffer.data()) + k_huge - 1) & ~(k_huge - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.capacity()) & ~(k_huge - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)buffer;
#endif
}

std::string output_buffer(std::size_t size) {
  constexpr std::size_t k_room = 64 << 10;
  std::string buffer;
  buffer.reserve(size + k_room);
  prefer_huge_pages(buffer);
  return buffer;
}

}  // namespace corvane_ai::system
