#include "commands/review/findings.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "system/paths.hpp"
#include "text/utf8.hpp"
#include "vcs/git_checks.hpp"
#include "version/version.hpp"

namespace corvane_ai::commands::review {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using service::models::RefineOutput;

constexpr std::string_view k_schema =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
// The service names no kinds of findings: every recommendation is one rule's.
constexpr std::string_view k_rule = "pact-review";
constexpr std::string_view k_no_text = "<No recommendation available>";

// RFC 3986's unreserved and sub-delimiter characters, '@' and '/', which a
// path keeps as they are. A colon is kept only in an absolute URI: in a
// relative one's first segment it would read as a scheme.
bool keeps(unsigned char c, bool absolute) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=@/").find(static_cast<char>(c)) !=
             std::string_view::npos ||
         (absolute && c == ':');
}

std::string uri_of(const FindingFile& file) {
  const bool absolute = file.path.starts_with('/') || fs::path(file.path).has_root_name();
  std::string uri = absolute ? (file.path.starts_with('/') ? "file://" : "file:///") : "";
  for (unsigned char c : file.path) {
    if (keeps(c, absolute)) {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

json location(const FindingFile& file, const std::optional<std::string>& diff) {
  json artifact{{"uri", uri_of(file)}};
  if (file.in_tree) artifact["uriBaseId"] = "%SRCROOT%";
  json physical{{"artifactLocation", std::move(artifact)}};
  if (auto line = diff ? first_changed_line(*diff) : std::nullopt) {
    physical["region"] = {{"startLine", *line}};
  }
  return {{"physicalLocation", std::move(physical)}};
}

json driver() {
  auto ours = version::current_version();
  return {{"name", "corvane-ai"},
          {"version", version::display(ours)},
          {"semanticVersion", fmt::format("{}.{}.{}", ours.major, ours.minor, ours.patch)},
          {"rules",
           {{{"id", k_rule},
             {"name", "PactReview"},
             {"shortDescription", {{"text", "A recommendation from the review of a Pact test"}}},
             {"defaultConfiguration", {{"level", "warning"}}}}}}};
}

// GitHub decodes %25, %0D and %0A in a message, and %3A and %2C in a
// property too. Every other control character, C1 ones included, and the
// characters that reorder or hide text are written as their bytes' %XX as
// well, which GitHub shows as they are: nothing from the service reaches a
// log viewer or terminal raw.
std::string github_escaped(std::string_view text, bool property) {
  auto valid = text::lossy_utf8(text);
  std::string out;
  for (std::size_t at = 0; at < valid.size();) {
    auto [length, decoded] = text::decode_utf8(valid, at);
    auto code = decoded.value_or(0xFFFD);
    auto bytes = std::string_view(valid).substr(at, length);
    at += length;
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (control || code == '%' || (property && (code == ':' || code == ',')) ||
        text::needs_unicode_escape(code)) {
      for (unsigned char c : bytes) out += fmt::format("%{:02X}", c);
    } else {
      out += bytes;
    }
  }
  return out;
}

}  // namespace

FindingFile finding_file(const fs::path& test, const std::optional<std::string>& name) {
  std::error_code error;
  auto canonical = fs::canonical(test, error);
  if (!error) {
    if (auto path = vcs::git_checks::path_in_working_tree(canonical)) return {*path, true};
  }
  return {system::generic_utf8_path(name ? system::path_from_utf8(*name) : test), false};
}

std::optional<std::uint32_t> first_changed_line(std::string_view diff) {
  auto lines = lines_of(diff);
  auto header = std::ranges::find_if(lines, [](auto line) { return line.starts_with("@@ -"); });
  if (header == lines.end()) return std::nullopt;
  auto digits = header->substr(4);
  std::uint32_t start = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  // Line 0 is where a hunk adds to an empty file: its first line.
  std::uint64_t line = std::max<std::uint32_t>(start, 1);
  for (auto it = std::next(header); it != lines.end(); ++it) {
    if (it->starts_with('-') || it->starts_with('+')) {
      if (line > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      return static_cast<std::uint32_t>(line);
    }
    // An empty line is context whose blank was trimmed; "\ No newline at
    // end of file" is no line of the file.
    if (it->starts_with(' ') || it->empty()) {
      ++line;
    } else if (!it->starts_with('\\')) {
      break;
    }
  }
  // A hunk of context alone: its start.
  return std::max<std::uint32_t>(start, 1);
}

std::string sarif_text(const RefineOutput& output, const FindingFile& file) {
  auto results = json::array();
  for (const auto& item : output.recommendations) {
    json result{{"ruleId", k_rule},
                {"ruleIndex", 0},
                {"level", "warning"},
                {"message", {{"text", item.recommendation.value_or(std::string(k_no_text))}}},
                {"locations", {location(file, item.diff)}}};
    if (item.diff) result["properties"] = {{"diff", *item.diff}};
    results.push_back(std::move(result));
  }
  json log{{"$schema", k_schema},
           {"version", "2.1.0"},
           {"runs", {{{"tool", {{"driver", driver()}}}, {"results", std::move(results)}}}}};
  // The service's text is untrusted: ill-formed UTF-8 becomes U+FFFD and what
  // a terminal would act on is escaped, as in the JSON form.
  return text::unicode_escaped(log.dump(2, ' ', false, json::error_handler_t::replace),
                               text::EscapeSyntax::Json) +
         "\n";
}

std::string github_text(const RefineOutput& output, const FindingFile& file) {
  std::string out;
  const auto path = github_escaped(file.path, true);
  for (std::size_t i = 0; i < output.recommendations.size(); ++i) {
    const auto& item = output.recommendations[i];
    auto line = item.diff ? first_changed_line(*item.diff) : std::nullopt;
    out += fmt::format("::warning file={}{},title=Recommendation {}::{}\n", path,
                       line ? fmt::format(",line={}", *line) : "", i + 1,
                       github_escaped(item.recommendation.value_or(std::string(k_no_text)), false));
  }
  return out;
}

}  // namespace corvane_ai::commands::review
