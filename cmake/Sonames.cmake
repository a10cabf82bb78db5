# The sonames of the libraries the program loads on first use (libcurl,
# OpenSSL, libgit2) rather than at start: they are read from the very files
# found here, so the program asks the dynamic loader for the version it was
# compiled against.

# Sets OUT to the soname of the shared library FILE; fails configuration
# when it cannot be read.
function(corvane_soname OUT FILE)
  if(NOT FILE OR NOT EXISTS "${FILE}")
    message(FATAL_ERROR "Cannot determine the soname of ${OUT}: no library file (${FILE})")
  endif()
  if(NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "Cannot determine the soname of ${FILE}: objdump not found")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "Cannot determine the soname of ${FILE}: ${error}")
  endif()
  set(${OUT} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The file of an imported library target, whatever configuration it names.
function(corvane_imported_file OUT TARGET)
  get_target_property(file ${TARGET} IMPORTED_LOCATION)
  if(NOT file)
    get_target_property(configs ${TARGET} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
      get_target_property(file ${TARGET} IMPORTED_LOCATION_${config})
      if(file)
        break()
      endif()
    endforeach()
  endif()
  set(${OUT} ${file} PARENT_SCOPE)
endfunction()

corvane_imported_file(curl_file CURL::libcurl)
corvane_imported_file(ssl_file OpenSSL::SSL)
corvane_imported_file(crypto_file OpenSSL::Crypto)
set(git2_file ${LIBGIT2_LINK_LIBRARIES})
list(FILTER git2_file INCLUDE REGEX "git2")

corvane_soname(CORVANE_LIBCURL_SONAME "${curl_file}")
corvane_soname(CORVANE_LIBSSL_SONAME "${ssl_file}")
corvane_soname(CORVANE_LIBCRYPTO_SONAME "${crypto_file}")
corvane_soname(CORVANE_LIBGIT2_SONAME "${git2_file}")
message(STATUS "Loaded on first use: ${CORVANE_LIBCURL_SONAME}, ${CORVANE_LIBSSL_SONAME}, "
               "${CORVANE_LIBCRYPTO_SONAME}, ${CORVANE_LIBGIT2_SONAME}")

# Compiles TARGET against LIBRARY's headers without linking it.
function(corvane_compile_against TARGET LIBRARY)
  target_include_directories(${TARGET} PRIVATE
    $<TARGET_PROPERTY:${LIBRARY},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${TARGET} PRIVATE
    $<TARGET_PROPERTY:${LIBRARY},INTERFACE_COMPILE_DEFINITIONS>)
endfunction()
