#include "support/command_context.hpp"

#include "app/run.hpp"
#include "support/test_environment.hpp"

namespace corvane_ai::test {

namespace {

// Without a home of the test's own, the configuration would be looked for in
// the machine user's (the password database's home): the test process's own
// stands in. APPDATA follows the home, laid out as on Unix (home/.config).
system::Environment::Values with_home(system::Environment::Values env) {
  if (!env.contains("HOME")) env["HOME"] = own_home().string();
  std::filesystem::path home = env["HOME"];
  if (!env.contains("APPDATA")) env["APPDATA"] = (home / ".config").make_preferred().string();
  if (!env.contains("USERPROFILE")) env["USERPROFILE"] = home.string();
  return env;
}

}  // namespace

CommandContext::CommandContext(Options options)
    : out(options.out_terminal),
      ctx(make_context(
          process::Process{system::Environment::of(with_home(std::move(options.env))), out, err,
                           std::move(options.cwd), "No such file or directory"},
          GlobalArgs{.quiet = options.quiet})) {
  ctx.client_seams.sleep = [](std::chrono::nanoseconds) {};
}

}  // namespace corvane_ai::test
