// A configuration file as `parse_config` reads it, then merged and masked as
// every command does.
#include "config/config.hpp"
#include "error.hpp"
#include "fuzz.hpp"

using namespace corvane_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto read = config::parse_config(fuzz::text_of(data, size));
    auto merged = config::default_config();
    config::merge(merged, read);
    config::masked(std::move(merged));
  } catch (const Error&) {
  }
  return 0;
}
