// YAML converted to JSON; what comes out must be JSON.
#include <cstdlib>

#include "documents/json_minify.hpp"
#include "documents/yaml_to_json.hpp"
#include "error.hpp"
#include "fuzz.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string json;
  try {
    json = documents::yaml_to_json(fuzz::text_of(data, size));
  } catch (const Error&) {
    return 0;
  }
  try {
    documents::minify_json(json);
  } catch (const Error&) {
    std::abort();
  }
  return 0;
}
