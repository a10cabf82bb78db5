#include "system/shared_library.hpp"

#include <dlfcn.h>

#include "error.hpp"

namespace corvane_ai::system {

namespace {

Error load_error(const std::string& soname) {
  const char* reason = dlerror();
  return Error("Failed to load " + soname, Error(reason != nullptr ? reason : "unknown reason"));
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname) : m_soname(std::move(soname)) {
  // RTLD_LOCAL: its symbols stay out of the way of everything loaded later.
  m_handle = dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) throw load_error(m_soname);
}

void* SharedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(m_handle, name);
  if (address == nullptr) throw load_error(m_soname);
  return address;
}

}  // namespace corvane_ai::system
