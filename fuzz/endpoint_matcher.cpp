// The endpoint matcher as given on the command line, sent on as JSON. Text
// that starts with a brace and is no matcher is refused with an Error.
#include "documents/endpoint.hpp"
#include "error.hpp"
#include "fuzz.hpp"
#include "service/models.hpp"

using namespace corvane_ai;
namespace models = service::models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto matcher = documents::endpoint_matcher_from_text(fuzz::text_of(data, size));
    models::GenerationInput input;
    input.openapi = models::OpenApiInput{"{}", matcher};
    models::write_json(input);
  } catch (const Error&) {
  }
  return 0;
}
