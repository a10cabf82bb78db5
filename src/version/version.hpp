#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/headers.hpp"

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

// Orders by (major, minor, patch); build details play no part.
std::strong_ordering compare(const Version& a, const Version& b);

// Parses the version the service announces, for example 1.12.0 or the
// development form 1.12.0.dev3+g1a2b3c4.d20250101. Throws an Error.
Version parse_service_version(std::string_view text);

// Where the update notice sends users.
inline constexpr std::string_view k_download_page = "https://corvane.io/downloads/corvane-ai";

// The reply header in which the service announces its version.
inline constexpr std::string_view k_version_header = "X-Corvane-Ai-Version";

// Compares the service's announced version with ours until one reply has
// carried a usable version header, and logs an update notice when the
// service is ahead. Never fails.
class VersionCheck {
 public:
  void check(const service::Headers& headers);
  bool done() const { return m_checked.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_checked{false};
};

// The process-wide check, called for every reply that passed the status check.
void check_service_version(const service::Headers& headers);

}  // namespace corvane_ai::version
