# The manual page and the shell completion scripts, written at build time
# from the program's own grammar; what `cmake --install` puts where; and the
# Debian package (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

# `cmake --install` strips the program as the package does: the debugging
# information (most of a RelWithDebInfo build) is for the build folder.
# `cmake -DCMAKE_INSTALL_DO_STRIP=0 -P cmake_install.cmake` keeps it.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
  set(CMAKE_INSTALL_DO_STRIP ON)
endif()")
# Only the tool: the stand-in is for trying it out from the source tree, and
# installed it would be one more server on users' PATH.
install(TARGETS corvane-ai RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT CMAKE_CROSSCOMPILING)
  add_executable(corvane-ai-write-docs tools/write_docs.cpp)
  target_link_libraries(corvane-ai-write-docs PRIVATE corvane_ai_lib)
  set(CORVANE_DOCS
    ${PROJECT_BINARY_DIR}/corvane-ai.1
    ${PROJECT_BINARY_DIR}/corvane-ai.1.gz
    ${PROJECT_BINARY_DIR}/completions/corvane-ai
    ${PROJECT_BINARY_DIR}/completions/_corvane-ai
    ${PROJECT_BINARY_DIR}/completions/corvane-ai.fish)
  # Installed manual pages are compressed as Debian's are (no name or time
  # in the header, so the package is the same from build to build); the
  # release's archives carry the page as it is written.
  add_custom_command(OUTPUT ${CORVANE_DOCS}
    COMMAND corvane-ai-write-docs ${PROJECT_BINARY_DIR}
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/corvane-ai.1
    DEPENDS corvane-ai-write-docs
    COMMENT "Writing the manual page and the completion scripts" VERBATIM)
  add_custom_target(corvane_docs ALL DEPENDS ${CORVANE_DOCS})

  install(FILES ${PROJECT_BINARY_DIR}/corvane-ai.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # bash-completion reads <prefix>/share/bash-completion/completions below
  # /usr/local and /usr alike. zsh reads site-functions below /usr/local but
  # Debian's vendor-completions below /usr; fish reads nothing below
  # /usr/local, whose administrators put completions in /etc/fish/completions.
  # Chosen when installing: `cmake --install --prefix` changes the prefix then.
  install(FILES ${PROJECT_BINARY_DIR}/completions/corvane-ai
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
    else()
      set(zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    endif()
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
      set(fish_dir /etc/fish/completions)
    else()
      set(fish_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d\")
    endif()
    file(INSTALL \"${PROJECT_BINARY_DIR}/completions/_corvane-ai\" DESTINATION \"\${zsh_dir}\")
    file(INSTALL \"${PROJECT_BINARY_DIR}/completions/corvane-ai.fish\" DESTINATION \"\${fish_dir}\")
  ")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package that owns a library file, read with dpkg; empty elsewhere.
function(corvane_debian_package OUT FILE)
  set(${OUT} "" PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    return()
  endif()
  get_filename_component(real "${FILE}" REALPATH)
  execute_process(COMMAND ${DPKG_QUERY} -S "${real}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND owner MATCHES "^([^:,]+)")
    set(${OUT} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

# The libraries linked at start-up are found by dpkg-shlibdeps; those opened
# on first use (cmake/Sonames.cmake) it cannot see, so they are named here,
# each by the package that holds the file of its soname.
set(CORVANE_OPENED_PACKAGES "")
foreach(pair "${curl_file}|${CORVANE_LIBCURL_SONAME}" "${ssl_file}|${CORVANE_LIBSSL_SONAME}"
             "${crypto_file}|${CORVANE_LIBCRYPTO_SONAME}" "${git2_file}|${CORVANE_LIBGIT2_SONAME}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 soname)
  get_filename_component(dir "${file}" DIRECTORY)
  corvane_debian_package(package "${dir}/${soname}")
  if(package)
    list(APPEND CORVANE_OPENED_PACKAGES ${package})
  endif()
endforeach()
list(REMOVE_DUPLICATES CORVANE_OPENED_PACKAGES)
list(JOIN CORVANE_OPENED_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-ai)
set(CPACK_PACKAGE_VERSION ${CORVANE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write and review Pact contract tests with Corvane AI")
set(CPACK_PACKAGE_CONTACT "corvane-ai maintainers <corvane-ai@example.com>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
include(cmake/Sbom.cmake)
