#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_ai::service {

struct Header {
  std::string name;
  std::string value;
};

// Reply headers in the order received; a name may repeat.
using Headers = std::vector<Header>;

// The first value of the header `name`, names compared without regard to case.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

}  // namespace corvane_ai::service
