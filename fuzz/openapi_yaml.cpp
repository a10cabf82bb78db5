// An OpenAPI document read as YAML; what comes out must be JSON.
#include <cstdlib>

#include "error.hpp"
#include "fuzz.hpp"
#include "inputs/openapi.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string json;
  try {
    json = inputs::openapi::yaml_to_json(fuzz::text_of(data, size));
  } catch (const Error&) {
    return 0;
  }
  try {
    inputs::openapi::minify_json(json);
  } catch (const Error&) {
    std::abort();
  }
  return 0;
}
