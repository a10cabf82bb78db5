# The libraries in the program, for the release's SBOM and licence texts
# (scripts/release.sh): linked-libraries.txt in the build folder holds one
# "LINKAGE FILE" line for each. FILE is a file of the library's Debian
# package, whose package dpkg names, or the record of a library built from
# Debian's source (a file below a .sources folder holding its name and
# version, scripts/debian-source.sh). LINKAGE is one of static, header
# (compiled in), dynamic (loaded at start), opened (loaded on first use)
# and data.
set(_corvane_linked "")
function(corvane_linked linkage file)
  if(NOT EXISTS "${file}")
    message(WARNING "No ${file}: scripts/release.sh will refuse this build")
  endif()
  set(_corvane_linked "${_corvane_linked}${linkage} ${file}\n" PARENT_SCOPE)
endfunction()

# A library of the compiler's own (its runtimes), found as the compiler does.
function(corvane_compiler_file OUT name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(file "${file}" REALPATH)
  set(${OUT} "${file}" PARENT_SCOPE)
endfunction()

corvane_compiler_file(libstdcxx libstdc++.a)
corvane_linked(static "${libstdcxx}")
list(GET _corvane_roots 0 _root)
corvane_linked(data "${_root}")
if(WIN32)
  corvane_compiler_file(winpthread libwinpthread.a)
  corvane_linked(static "${winpthread}")
  foreach(source zlib brotli curl http-parser pcre2 libgit2 libfyaml fmtlib)
    corvane_linked(static "${_prefix}/.sources/${source}")
  endforeach()
  foreach(source nlohmann-json3 tomlplusplus)
    corvane_linked(header "${_prefix}/.sources/${source}")
  endforeach()
elseif(CORVANE_STATIC)
  # Everything is linked in: libc, OpenSSL and the Debian static libraries
  # that libcurl's exported link line names (zlib, brotli, c-ares), of the
  # target's architecture; the libraries built from source have records.
  corvane_compiler_file(libc libc.a)
  get_target_property(curl_links CURL::libcurl INTERFACE_LINK_LIBRARIES)
  set(archives "${libc}" "${OPENSSL_SSL_LIBRARY}" "${OPENSSL_CRYPTO_LIBRARY}" ${ZLIB_LIBRARIES}
               ${curl_links})
  list(FILTER archives INCLUDE REGEX "\\.a$")
  list(REMOVE_DUPLICATES archives)
  foreach(file ${archives})
    corvane_linked(static "${file}")
  endforeach()
  foreach(source curl http-parser libgit2)
    corvane_linked(static "${_prefix}/.sources/${source}")
  endforeach()
else()
  corvane_compiler_file(libc libc.so.6)
  corvane_linked(dynamic "${libc}")
  foreach(file "${curl_file}" "${ssl_file}" "${git2_file}")
    corvane_linked(opened "${file}")
  endforeach()
endif()
if(NOT WIN32)
  corvane_linked(static "${CORVANE_FYAML_PREFIX}/.sources/libfyaml")
  corvane_linked(header "${fmt_DIR}/fmt-config.cmake")
  corvane_linked(header "${nlohmann_json_DIR}/nlohmann_jsonConfig.cmake")
  corvane_linked(header "${TOMLPP_INCLUDE_DIR}/toml++/toml.h")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/linked-libraries.txt "${_corvane_linked}")
