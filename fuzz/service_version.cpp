// The service's version header: parsed, shown and compared with ours.
#include "error.hpp"
#include "fuzz.hpp"
#include "version/version.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  try {
    // A header that parses is also displayed and compared; one that does not leaves through the
    // catch below.
    auto version = version::parse_service_version(text);
    version::display(version);
    (void)version::compare(version, version::current_version());
  } catch (const Error&) {
  }
  // This check stands outside the try block, so an exception of any type thrown for a header value
  // ends the run as a failure.
  version::VersionCheck check;
  check.check({{std::string(version::k_version_header), std::string(text)}});
  return 0;
}
