# The built-in trust roots: the Mozilla root programme's certificates as the
# ca-certificates package ships them, compiled into the program. The system
# bundle (/etc/ssl/certs/ca-certificates.crt) is not used because it also
# holds whatever the build machine's administrator added.
set(CORVANE_MOZILLA_ROOTS_DIR /usr/share/ca-certificates/mozilla
    CACHE PATH "Folder of the Mozilla root certificates (PEM, one per file)")
file(GLOB _corvane_roots ${CORVANE_MOZILLA_ROOTS_DIR}/*.crt)
if(NOT _corvane_roots)
  message(FATAL_ERROR
    "No root certificates in ${CORVANE_MOZILLA_ROOTS_DIR}: install the ca-certificates "
    "package (scripts/install-deps.sh) or set CORVANE_MOZILLA_ROOTS_DIR.")
endif()
list(SORT _corvane_roots)
set(CORVANE_ROOTS_PEM "")
foreach(_root IN LISTS _corvane_roots)
  file(READ ${_root} _pem)
  string(APPEND CORVANE_ROOTS_PEM "${_pem}\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVANE_MOZILLA_ROOTS_DIR})
file(CONFIGURE OUTPUT ${CORVANE_GENERATED_DIR}/builtin_roots.cpp
  CONTENT "// Generated from @CORVANE_MOZILLA_ROOTS_DIR@ at configure time.
#include <string_view>

namespace corvane_ai::service {
extern const std::string_view k_builtin_roots;
const std::string_view k_builtin_roots = R\"pem(@CORVANE_ROOTS_PEM@)pem\";
}  // namespace corvane_ai::service
" @ONLY)
