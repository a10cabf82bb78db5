#pragma once

#include <filesystem>
#include <string>

#include "system/environment.hpp"
#include "terminal/sink.hpp"

namespace corvane_ai::process {

// What a run knows of its process, read once at start and passed down, so
// that nothing below the entry point reaches the process itself: the
// environment, standard output and error, and the working directory.
struct Process {
  system::Environment env;
  terminal::Sink& out;
  terminal::Sink& err;
  // Empty when it could not be read; `cwd_error` then says why.
  std::filesystem::path cwd;
  std::string cwd_error;

  // The working directory; throws an Error with the reason when there is none.
  const std::filesystem::path& working_directory() const;

  // The current state of this process; `out` and `err` are its standard
  // streams, which live as long as the process.
  static Process current(system::Environment env);
};

}  // namespace corvane_ai::process
