#include "support/command_context.hpp"

#include "run.hpp"

namespace corvane_ai::test {

CommandContext::CommandContext(Options options)
    : out(options.out_terminal),
      ctx(make_context(util::Process{util::Environment::of(std::move(options.env)), out, err,
                                     std::move(options.cwd), "No such file or directory"},
                       GlobalArgs{.quiet = options.quiet})) {
  ctx.client_seams.sleep = [](std::chrono::nanoseconds) {};
}

}  // namespace corvane_ai::test
