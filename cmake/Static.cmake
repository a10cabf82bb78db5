# The static Linux build (scripts/static-linux.sh): glibc, libstdc++ and the
# libraries that the dynamic build opens on first use are all linked in, from
# the prefix the script built and Debian's static libraries, under the target
# names the dynamic build uses. libcurl resolves names with c-ares, and the
# home folder comes from HOME alone: nothing loads glibc's NSS modules, which
# would have to match the glibc linked in.
if(NOT CORVANE_STATIC_PREFIX)
  message(FATAL_ERROR "Set CORVANE_STATIC_PREFIX to the folder built by scripts/static-linux.sh")
endif()
set(_prefix ${CORVANE_STATIC_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG PATHS ${_prefix} NO_DEFAULT_PATH)

# Local repositories only: no network transport, POSIX regular expressions.
add_library(PkgConfig::LIBGIT2 STATIC IMPORTED)
set_target_properties(PkgConfig::LIBGIT2 PROPERTIES
  IMPORTED_LOCATION ${_prefix}/lib/libgit2.a
  INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
  INTERFACE_LINK_LIBRARIES "${_prefix}/lib/libhttp_parser.a;ZLIB::ZLIB")

# libcurl's exported link line names brotlicommon before brotlidec, which
# needs it: a static link wants it again after.
get_target_property(_curl_links CURL::libcurl INTERFACE_LINK_LIBRARIES)
list(FILTER _curl_links INCLUDE REGEX "libbrotlicommon\\.a$")
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${_curl_links})
