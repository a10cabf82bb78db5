#include "commands/generate/generate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_context.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::commands::generate {
namespace {

// The checks the parser normally makes first are made again by the command,
// in a fixed order: the first broken rule is the one reported.
TEST(GenerateJob, ChecksPairsAndOutputInOrder) {
  test::TempDir dir;
  auto open = [&](const std::string& name, const std::string& text) {
    return inputs::InputStream::open("--x", dir.write(name, text).string());
  };
  auto output = inputs::OutputStream::check("--output", (dir / "out.ts").string());
  struct Case {
    GenerateArgs args;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({{.response = open("res", "r"), .endpoints = {"/x"}},
                   "Response flag provided without request flag"});
  cases.push_back({{.request = open("req", "r"), .endpoints = {"/x"}},
                   "Request flag provided without response flag"});
  cases.push_back({{.request = open("req", "r"), .response = open("res", "r"), .endpoints = {"/x"}},
                   "Endpoint flag provided without OpenAPI flag"});
  cases.push_back(
      {{.openapi = open("empty", "{}")}, "OpenAPI flag provided without endpoint flag"});
  // The document is read and parsed before the missing output is noticed.
  cases.push_back({{.openapi = open("broken", "a: [1"), .endpoints = {"/x"}},
                   "Unable to parse OpenAPI document."});
  const std::string document = "openapi: 3.0.0\npaths: {/x: {get: {}}}\n";
  cases.push_back(
      {{.openapi = open("no-output", document), .endpoints = {"/x"}}, "Output flag is required"});
  // The matcher is read before the document.
  cases.push_back({{.openapi = open("broken-too", "a: [1"), .endpoints = {"{"}},
                   "Invalid endpoint matcher: parse error at line 1, column 2: syntax error while "
                   "parsing object key - unexpected end of input; expected string literal; the "
                   "keys are `path`, `methods`, `status_codes` and `operation_id` (or "
                   "`operationId`)"});
  test::CommandContext run({.cwd = dir.path()});
  for (const auto& c : cases) {
    EXPECT_EQ(test::error_of([&] { build_job(c.args, run.ctx); }), c.error);
  }
  GenerateArgs complete{.output = output, .openapi = open("doc", document), .endpoints = {"/x"}};
  auto job = build_job(complete, run.ctx);
  EXPECT_EQ(job.input.openapi->document, R"({"openapi":"3.0.0","paths":{"/x":{"get":{}}}})");
  EXPECT_EQ(job.input.code, std::vector<service::models::FileInput>{});
  EXPECT_EQ(job.output.name(), output.name());
}

// Generated code on standard output: a person at a terminal sees its controls
// escaped; a file or a program reading the output gets it byte for byte.
TEST(GenerateCommand, StandardOutputIsEscapedOnlyForATerminal) {
  test::TempDir dir;
  test::FakeService fake;
  const std::string code = "// \x1b[2J\u202E\r\nclass T {}\n";
  fake.job("POST", "/api/ai/generate",
           nlohmann::json{{"code", code}, {"language", "typescript"}}.dump());
  auto source = dir.write("a.ts", "export const a = 1;");
  for (bool terminal : {true, false}) {
    test::CommandContext run(
        {.env = {{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t0ken"}},
         .cwd = dir.path(),
         .out_terminal = terminal});
    generate::run({.output = inputs::OutputStream::check("--output", "-"),
                   .code = {inputs::InputStream::open("--code", source.string())}},
                  run.ctx);
    EXPECT_EQ(run.out.text(), terminal ? "// \\x1b[2J\\u{202e}\\x0d\nclass T {}\n" : code);
  }
}

// A job that outlasts the poll: the command ends saying how long it waited
// and that the job may still finish, with no file written. The clock moves
// only when the client sleeps, so the two minutes cost nothing.
TEST(GenerateCommand, AJobOutlastingThePollSaysHowLongItWaited) {
  test::TempDir dir;
  test::FakeService fake;
  auto job = fake.job("POST", "/api/ai/generate", "{}");
  fake.on("HEAD", job.status_path, test::Reply{.status = 202});
  auto source = dir.write("a.ts", "export const a = 1;");
  test::CommandContext run(
      {.env = {{"PACT_BROKER_BASE_URL", fake.base_url()}, {"PACT_BROKER_TOKEN", "t0ken"}},
       .cwd = dir.path()});
  auto clock = std::chrono::steady_clock::now();
  run.ctx.client_seams.now = [&] { return clock; };
  run.ctx.client_seams.sleep = [&](std::chrono::nanoseconds wait) { clock += wait; };
  auto output = dir / "out.ts";
  try {
    generate::run({.output = inputs::OutputStream::check("--output", output.string()),
                   .code = {inputs::InputStream::open("--code", source.string())}},
                  run.ctx);
    ADD_FAILURE() << "no time-out";
  } catch (const Error& error) {
    EXPECT_EQ(error.chain(),
              std::vector<std::string>{"Timed out waiting for job to complete after 2m 01s"});
    EXPECT_EQ(error.hints(), std::vector<std::string>{"the job may still finish on the service, "
                                                      "but this run has stopped waiting for it"});
  }
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(run.err.text(), "");
}

}  // namespace
}  // namespace corvane_ai::commands::generate
