// The endpoint matcher as given on the command line, sent on as JSON.
#include "client/models.hpp"
#include "error.hpp"
#include "fuzz.hpp"

using namespace corvane_ai;
namespace models = client::models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto matcher = models::endpoint_matcher_from_text(fuzz::text_of(data, size));
  models::GenerationInput input;
  input.openapi = models::OpenApiInput{"{}", matcher};
  try {
    models::write_json(input);
  } catch (const Error&) {
  }
  return 0;
}
