#pragma once

#include <optional>
#include <string>

namespace corvane_ai::types {

// One file sent to the service.
struct FileInput {
  std::optional<std::string> filename;
  std::string body;
  std::optional<std::string> language;

  bool operator==(const FileInput&) const = default;
};

}  // namespace corvane_ai::types
