# Runs at every build; rewrites the header only when its content changes so
# that nothing recompiles needlessly.
set(hash "${COMMIT_HASH}")
set(date "${COMMIT_DATE}")
if(NOT hash)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%H%n%cs
      OUTPUT_VARIABLE git_out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND git_out MATCHES "^([0-9a-f]+)\n([0-9-]+)$")
      set(hash "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_2}")
    endif()
  endif()
endif()
if(NOT hash)
  string(REPEAT "0" 40 hash)
endif()
string(SUBSTRING "${hash}" 0 7 short_hash)
if(date)
  set(date_value "\"${date}\"")
else()
  set(date_value "std::nullopt")
endif()
set(content "// Generated at build time; do not edit.
#pragma once
#include <optional>
#include <string_view>

namespace corvane_ai::build_info {
inline constexpr std::string_view k_package_version = \"${PACKAGE_VERSION}\";
inline constexpr std::string_view k_short_commit_hash = \"${short_hash}\";
inline constexpr std::string_view k_commit_hash = \"${hash}\";
inline constexpr std::optional<std::string_view> k_commit_date = ${date_value};
inline constexpr std::string_view k_last_tag = \"v${PACKAGE_VERSION}\";
inline constexpr unsigned k_commits_since_last_tag = 0;
}  // namespace corvane_ai::build_info
")
set(existing "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" existing)
endif()
if(NOT existing STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
