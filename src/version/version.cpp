#include "version/version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "build_info.hpp"

namespace corvane_ai::version {

namespace {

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

}  // namespace

Version current_version() {
  auto numbers = package_numbers(build_info::k_package_version);
  Version version;
  version.major = numbers[0];
  version.minor = numbers.size() > 1 ? numbers[1] : 0;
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

}  // namespace corvane_ai::version
