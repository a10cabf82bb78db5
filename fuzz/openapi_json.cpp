// JSON text minified; what comes out must read again unchanged.
#include <cstdlib>

#include "documents/json_minify.hpp"
#include "error.hpp"
#include "fuzz.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string compact;
  try {
    compact = documents::minify_json(fuzz::text_of(data, size));
  } catch (const Error&) {
    return 0;
  }
  if (documents::minify_json(compact) != compact) std::abort();
  return 0;
}
