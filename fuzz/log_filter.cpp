// The log filter of CORVANE_AI_LOG, then asked about a target.
#include "error.hpp"
#include "fuzz.hpp"
#include "logging/filter.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes before the first NUL are the filter's directives and the rest is the target; with no
  // NUL the target is empty.
  auto input = fuzz::parts(fuzz::text_of(data, size), 2);
  try {
    auto filter = logging::filter_for(1, std::string(input[0]));
    // Results are dropped: the calls are made to see that they return or throw an Error.
    filter.max_level();
    for (auto level : {logging::Level::Trace, logging::Level::Info, logging::Level::Error}) {
      filter.allows(level, input[1]);
      filter.allows(level, "corvane_ai::client");
    }
  } catch (const Error&) {
  }
  return 0;
}
