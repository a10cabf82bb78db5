/*
 * Gathers the environment, the two standard streams and the working directory into one Process,
 * keeping a failed directory lookup as text until working_directory throws it.
 */
#include "process/process.hpp"

#include "error.hpp"
#include "terminal/console.hpp"

namespace corvane_ai::process {

const std::filesystem::path& Process::working_directory() const {
  if (cwd.empty()) throw Error(cwd_error);
  return cwd;
}

Process Process::current(system::Environment env) {
  // Never destroyed: threads that outlive main may still write to them.
  static auto* out = new terminal::StandardStream(terminal::StandardStream::Fd::Output, env);
  // Both streams keep the env of the first call; later calls reuse them.
  static auto* err = new terminal::StandardStream(terminal::StandardStream::Fd::Error, env);
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return Process{std::move(env), *out, *err, cwd, error ? error.message() : std::string()};
}

}  // namespace corvane_ai::process
