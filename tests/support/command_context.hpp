#pragma once

#include <filesystem>

#include "app/context.hpp"
#include "support/memory_sink.hpp"
#include "system/environment.hpp"

namespace corvane_ai::test {

// A command's context as the entry point would make it, for a run in this
// process: standard output and error in memory, exactly the variables
// given (and a home, APPDATA and USERPROFILE of the test process's own,
// `own_home()`, where those are not given: never the machine user's files),
// a working directory of the test's own (the process's stays), the
// configuration loaded from those, and service clients that never sleep.
class CommandContext {
 public:
  struct Options {
    system::Environment::Values env;
    std::filesystem::path cwd;
    bool out_terminal = false;
    bool quiet = false;
  };

  explicit CommandContext(Options options);

  MemorySink out;
  MemorySink err;
  commands::Context ctx;
};

}  // namespace corvane_ai::test
