// Every reply record the client reads from the service's JSON.
#include "commands/status/output.hpp"
#include "error.hpp"
#include "fuzz.hpp"
#include "service/models.hpp"

using namespace corvane_ai;
namespace models = service::models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  // Each record is read in its own try block, so an Error from one reader does not keep the later
  // ones from getting the same input. Any other exception leaves the function and ends the fuzz
  // run.
  auto attempt = [&](auto read) {
    try {
      read();
    } catch (const Error&) {
    }
  };
  attempt([&] { models::read_json<models::StatusResponse>(text); });
  attempt([&] { models::read_json<models::GenerationOutput>(text); });
  attempt([&] { models::read_json<models::RefineOutput>(text); });
  attempt([&] { models::read_json<models::PatchPactsOutput>(text); });
  attempt([&] {
    auto entitlements = models::read_json<models::Entitlements>(text);
    // Entitlements that could be read are also written out as JSON and TOML.
    commands::status::entitlements_json(entitlements);
    commands::status::entitlements_toml(entitlements);
  });
  attempt([&] { models::error_text(models::read_json<models::ErrorResponse>(text)); });
  attempt([&] { models::read_json<models::EndpointMatcher>(text); });
  return 0;
}
