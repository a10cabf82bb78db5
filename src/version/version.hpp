#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane_ai::version {

struct CommitInfo {
  std::string short_commit_hash;
  std::string commit_hash;
  std::optional<std::string> commit_date;
  std::optional<std::string> last_tag;
  std::uint32_t commits_since_last_tag = 0;
};

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::optional<CommitInfo> commit_info;
};

// The program's own version: the package version with its patch number
// raised by one, plus the build's commit details.
Version current_version();

std::string display(const Version& version);

}  // namespace corvane_ai::version
