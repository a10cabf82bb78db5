#pragma once

#include <string>

namespace corvane_ai::system {

// A shared library opened at run time by its soname, for libraries only some
// commands need: linking them would make every start load them and their
// dependencies. It stays loaded for the life of the process (libraries such as
// OpenSSL clean up at exit themselves and must not be unloaded first).
class SharedLibrary {
 public:
  // Throws an Error naming the library and the dynamic loader's reason.
  explicit SharedLibrary(std::string soname);

  // Points `function` at the library's symbol `name`; throws an Error when the
  // library lacks it. `Function` is the type from the library's own header.
  template <typename Function>
  void bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;

  std::string m_soname;
  void* m_handle = nullptr;
};

}  // namespace corvane_ai::system
