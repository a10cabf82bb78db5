/*
 * Works out the program's own version from build constants, reads the version a service announces
 * in a reply header, and compares the two. check_service_version hands each reply's headers to one
 * shared VersionCheck, which parses the header, builds our version and logs a notice when the
 * service is ahead. Parsing throws an Error that names the failing part; on the reply path such a
 * failure counts as no announcement. Once a usable header has been seen, later replies return at
 * once.
 */
#include "version/version.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "build_info.hpp"
#include "error.hpp"
#include "logging/logging.hpp"

namespace corvane_ai::version {

namespace {

// Splits a dotted number such as 1.12.0 into 1, 12 and 0. The result holds at least one number,
// since an empty piece or one above 255 ends the process.
std::vector<std::uint8_t> package_numbers(std::string_view text) {
  std::vector<std::uint8_t> numbers;
  while (true) {
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    std::uint8_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) {
      // A broken build constant, not a user error.
      std::fputs("Invalid version segment\n", stderr);
      std::abort();
    }
    numbers.push_back(value);
    if (dot == std::string_view::npos) return numbers;
    text.remove_prefix(dot + 1);
  }
}

constexpr std::string_view k_target = "corvane_ai::client";

// An unsigned decimal number with an optional leading "+"; throws the
// reason when the text is not one or does not fit.
template <typename Number>
Number parse_number(std::string_view text) {
  if (text.empty()) throw Error("cannot parse integer from empty string");
  // from_chars takes no sign for an unsigned type, so only the one "+" removed here passes: a lone
  // "+", a second sign or a "-" ends as an invalid digit.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) throw Error("invalid digit found in string");
  Number value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) throw Error("number too large to fit in target type");
  if (ec != std::errc{} || end != text.data() + text.size()) {
    throw Error("invalid digit found in string");
  }
  return value;
}

// The number, or an Error whose message is `what` followed by the reason.
template <typename Number>
Number parse_number_for(std::string_view text, std::string_view what) {
  try {
    return parse_number<Number>(text);
  } catch (const Error& error) {
    throw Error(fmt::format("{}{}", what, error.message()));
  }
}

// Reads what follows the patch number: dev3+g1a2b3c4.d20250101 gives 3 commits, hash 1a2b3c4 and
// date 2025-01-01. The date part may be left out; last_tag stays unset, as the text carries no
// tag.
CommitInfo parse_build_details(std::string_view remainder) {
  // post1.dev3+g1a2b3c4 loses its "post1." here, so the rest reads like a plain dev version.
  if (remainder.size() > 3 && remainder.starts_with("post") &&
      remainder.find('.') != std::string_view::npos) {
    remainder.remove_prefix(remainder.find('.') + 1);
  }
  auto plus = remainder.find('+');
  if (plus == std::string_view::npos) throw Error("Expected 'dev<N>+<rest>");
  auto dev = remainder.substr(0, plus);
  auto rest = remainder.substr(plus + 1);
  if (!dev.starts_with("dev")) {
    throw Error(fmt::format("Expected 'dev' prefix for dev segment: {}", dev));
  }
  CommitInfo info;
  info.commits_since_last_tag =
      parse_number_for<std::uint32_t>(dev.substr(3), "Failed to parse dev number: ");
  auto dot = rest.find('.');
  auto hash = rest.substr(0, dot);
  if (!hash.starts_with("g")) {
    throw Error(fmt::format("Expected 'g' prefix for hash segment: {}", hash));
  }
  info.short_commit_hash = std::string(hash.substr(1));
  // The text carries a single hash, so both fields get it.
  info.commit_hash = info.short_commit_hash;
  if (dot != std::string_view::npos) {
    auto date = rest.substr(dot + 1);
    if (date.size() != 9 || !date.starts_with("d")) {
      throw Error(fmt::format("Expected 'd' prefix for date segment and length of 9: {}", date));
    }
    info.commit_date =
        fmt::format("{}-{}-{}", date.substr(1, 4), date.substr(5, 2), date.substr(7, 2));
  }
  return info;
}

// Bytes from 128 up fail too, so text beyond ASCII is refused. An empty value passes and is left
// to the parser to reject.
bool is_header_text(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (c != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

std::optional<Version> announced_version(const service::Headers& headers) {
  auto value = service::header_value(headers, k_version_header);
  if (!value || !is_header_text(*value)) return std::nullopt;
  try {
    return parse_service_version(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Version current_version() {
  auto numbers = package_numbers(build_info::k_package_version);
  Version version;
  version.major = numbers[0];
  version.minor = numbers.size() > 1 ? numbers[1] : 0;
  // Package 1.12.0 gives patch 1, 1.12.255 stays at 255 rather than wrapping to 0, and a package
  // version with no patch number counts as 0 and gives 1.
  version.patch = numbers.size() > 2 ? (numbers[2] == 255 ? 255 : numbers[2] + 1) : 1;
  CommitInfo info;
  info.short_commit_hash = build_info::k_short_commit_hash;
  info.commit_hash = build_info::k_commit_hash;
  if (build_info::k_commit_date) info.commit_date = std::string(*build_info::k_commit_date);
  info.last_tag = std::string(build_info::k_last_tag);
  info.commits_since_last_tag = build_info::k_commits_since_last_tag;
  version.commit_info = std::move(info);
  return version;
}

// Three commits after a tag this gives 1.12.1+3 (1a2b3c4 2025-01-01); with no commits since the
// tag the +3 is left out.
std::string display(const Version& version) {
  auto text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.commit_info) return text;
  const auto& info = *version.commit_info;
  if (info.commits_since_last_tag != 0) text += fmt::format("+{}", info.commits_since_last_tag);
  text += " (" + info.short_commit_hash;
  if (info.commit_date) text += " " + *info.commit_date;
  text += ")";
  return text;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  return std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
}

Version parse_service_version(std::string_view text) {
  auto first = text.find('.');
  if (first == std::string_view::npos) throw Error("Invalid version format");
  auto major = text.substr(0, first);
  auto rest = text.substr(first + 1);
  auto second = rest.find('.');
  if (second == std::string_view::npos) throw Error("Invalid version format");
  auto minor = rest.substr(0, second);
  rest.remove_prefix(second + 1);
  // Without a third dot the patch is all that remains and no commit details are read; with one,
  // 0.dev3+g1a2b3c4 splits into patch 0 and dev3+g1a2b3c4.
  auto third = rest.find('.');
  auto patch = rest.substr(0, third);

  Version version;
  version.major = parse_number_for<std::uint8_t>(major, "Failed to parse major version: ");
  version.minor = parse_number_for<std::uint8_t>(minor, "Failed to parse minor version: ");
  version.patch = parse_number_for<std::uint8_t>(patch, "Failed to parse patch version: ");
  if (third != std::string_view::npos) {
    version.commit_info = parse_build_details(rest.substr(third + 1));
  }
  return version;
}

void VersionCheck::check(const service::Headers& headers) {
  if (done()) return;
  CORVANE_DEBUG(k_target, "Checking API version");
  auto service = announced_version(headers);
  if (!service) {
    CORVANE_DEBUG(k_target, "No API version returned");
    return;
  }
  // Set only after a usable header, so replies without one leave the check open. Relaxed order is
  // enough because the flag publishes no other data.
  m_checked.store(true, std::memory_order_relaxed);
  auto ours = current_version();
  CORVANE_DEBUG(k_target, "API version: {}", display(*service));
  CORVANE_DEBUG(k_target, "CLI version: {}", display(ours));
  // As our patch number is raised, package 1.12.0 counts as 1.12.1: a service at 1.12.1 draws no
  // notice, one at 1.12.2 does.
  if (compare(*service, ours) > 0) {
    CORVANE_WARN(k_target,
                 "A newer version of the CLI is available. Please update your CLI from {}",
                 k_download_page);
  }
}

void check_service_version(const service::Headers& headers) {
  static VersionCheck check;
  check.check(headers);
}

}  // namespace corvane_ai::version
