# Build constants taken from Git: the short and full hash and the commit date of
# the built revision. Outside a checkout (a source archive) they can be given as
# CORVANE_COMMIT_HASH / CORVANE_COMMIT_DATE, otherwise placeholders are used.
set(CORVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
add_custom_target(corvane_build_info
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${CORVANE_GENERATED_DIR}/build_info.hpp
    -DPACKAGE_VERSION=${PROJECT_VERSION}
    -DCOMMIT_HASH=${CORVANE_COMMIT_HASH}
    -DCOMMIT_DATE=${CORVANE_COMMIT_DATE}
    -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${CORVANE_GENERATED_DIR}/build_info.hpp
  COMMENT "Reading build information from Git"
  VERBATIM)
