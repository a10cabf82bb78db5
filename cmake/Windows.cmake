# The Windows build (cmake/mingw-w64.cmake): the libraries that Linux opens on
# first use are linked statically here, from the prefix built by
# scripts/windows-deps.sh, under the target names the Linux build uses.
if(NOT CORVANE_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set CORVANE_WINDOWS_PREFIX to the folder built by scripts/windows-deps.sh")
endif()
set(_prefix ${CORVANE_WINDOWS_PREFIX})
# The manifest resource of the program.
enable_language(RC)

# libfyaml linked statically, as on Linux (built with
# scripts/libfyaml-mingw.patch, whose header finds alloca in <malloc.h>).
find_library(FYAML_STATIC_LIBRARY NAMES libfyaml.a PATHS ${_prefix}/lib NO_DEFAULT_PATH REQUIRED)
set(FYAML_INCLUDE_DIRS ${_prefix}/include)

# Local repositories only: no network transport, pcre2 as regex backend.
add_library(PkgConfig::LIBGIT2 STATIC IMPORTED)
set_target_properties(PkgConfig::LIBGIT2 PROPERTIES
  IMPORTED_LOCATION ${_prefix}/lib/libgit2.a
  INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
  INTERFACE_LINK_LIBRARIES
    "${_prefix}/lib/libpcre2-8.a;${_prefix}/lib/libhttp_parser.a;${_prefix}/lib/libz.a;rpcrt4;crypt32;ole32;ws2_32;secur32;advapi32")

# The known folders of the user configuration directory.
add_library(corvane_windows_system INTERFACE)
target_link_libraries(corvane_windows_system INTERFACE shell32 ole32)

# MinGW's GCC 12 warns falsely about overlapping copies in std::string
# (GCC bug 105329) in code that is clean on Linux.
add_compile_options(-Wno-restrict)

# libcurl's exported link line names brotlicommon before brotlidec, which
# needs it: a static link wants it again after.
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             ${_prefix}/lib/libbrotlicommon.a)
