/*
 * Drives the command line tool's generate command and checks what reaches the service, what is
 * printed, the exit status and the fate of the output file. A fixture joins a fake service,
 * scripted with one job, to a sandbox folder of good and damaged inputs; tests run the tool there
 * and then ask the fake what arrived. Tests that need a fresh request count, a delayed reply or
 * another result script their own fake. Spinner tests use a pseudo-terminal, and dry runs serve
 * where only the composed request matters.
 */
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"
#include "support/pty.hpp"
#include "support/raw_server.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_path = "/api/ai/generate";
constexpr const char* k_code = "class PetsPactTest {}";  // no final line break on purpose
// The same document as k_pets_json below. Requests are compared as text, so its keys must stand in
// the order in which the JSON has them, and '200' is quoted to be a string key as in JSON.
constexpr const char* k_pets_yaml =
    "openapi: 3.0.0\n"
    "paths:\n"
    "  /pets:\n"
    "    get:\n"
    "      responses:\n"
    "        '200':\n"
    "          description: ok\n";
constexpr const char* k_pets_json =
    R"({"openapi":"3.0.0","paths":{"/pets":{"get":{"responses":{"200":{"description":"ok"}}}}}})";

constexpr const char* k_broken_yaml_reason =
    "broken.yaml is not YAML: flow sequence without a closing bracket at line 2 column 1";

// A whole request body with every member the generate request carries.
std::string body(const std::string& language, const std::string& request_response,
                 const std::string& code, const std::string& openapi,
                 const std::string& test_template, const std::string& instructions) {
  // The arguments are pasted in as JSON, not as plain text: a string brings its own quotes, as in
  // R"("typescript")", and an absent value is the word null. The order of the members counts,
  // because tests compare the whole body as text.
  return R"({"language":)" + language + R"(,"requestResponse":)" + request_response +
         R"(,"code":)" + code + R"(,"openapi":)" + openapi + R"(,"testTemplate":)" + test_template +
         R"(,"additionalInstructions":)" + instructions + "}";
}

// Here name and language are JSON fragments, quotes included, while text goes between quotes as it
// stands. A text holding a quote or a line break would have to be escaped by the caller.
std::string file(const std::string& name, const std::string& text, const std::string& language) {
  return R"({"filename":)" + name + R"(,"body":")" + text + R"(","language":)" + language + "}";
}

// Starts with a service that completes one kind of job and a folder holding inputs of each sort
// the tests need. The object is built anew for each test, so request counts on m_fake start at
// zero, but they add up over the runs within a test.
class GenerateCli : public testing::Test {
 protected:
  GenerateCli() {
    m_fake.job("POST", k_path, nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump());
    m_cli.write("req.txt", "GET /pets");
    m_cli.write("res.txt", "200 OK");
    m_cli.write("pets.yaml", k_pets_yaml);
    // Spread over lines on purpose: the expected request holds the compact form, so the tool must
    // parse and rewrite the document rather than copy its text.
    m_cli.write("pets.json",
                "{\n  \"openapi\": \"3.0.0\",\n  \"paths\": {\"/pets\": {\"get\": "
                "{\"responses\": {\"200\": {\"description\": \"ok\"}}}}}\n}\n");
    m_cli.write("a.ts", "export const a = 1;");
    // The capitals in the extension check that it still yields the language kotlin.
    m_cli.write("b.KT", "val b = 2");
    // The bytes FF and FE occur nowhere in valid UTF-8, so this file exists but cannot be read as
    // text.
    m_cli.write("bad.go", "package \xff\xfe");
    m_cli.write("broken.yaml", "a: [1, 2\n");
  }

  RunResult generate(std::vector<std::string> args, const EnvChanges& extra = {},
                     std::string stdin_text = {}) {
    // The callers leave out the command's name. Variables in extra are laid over those that lead
    // to the fake, so a test can replace one of them as well as add its own.
    args.insert(args.begin(), "generate");
    auto env = m_fake.cli_env();
    for (const auto& [name, value] : extra) env[name] = value;
    return m_cli.run(args, env, std::move(stdin_text));
  }

  // The body of the one generation request the fake received.
  std::string sent() const {
    auto requests = m_fake.requests(k_path);
    // Any count but one gives a text such as "<0 requests>", which no expected body equals, so a
    // comparison fails and shows the count. Calling front() on an empty list would be undefined.
    if (requests.size() != 1) return "<" + std::to_string(requests.size()) + " requests>";
    return requests.front().body;
  }

  std::string output_file() const { return read_file(m_cli.work() / "out.ts"); }

  FakeService m_fake;
  CliSandbox m_cli;
};

// The language of both files is null because a .txt name implies none.
const std::string k_rr = R"({"request":)" + file(R"("req.txt")", "GET /pets", "null") +
                         R"(,"response":)" + file(R"("res.txt")", "200 OK", "null") + "}";
// What a bare path as endpoint turns into: the path is filled in, the status codes get the default
// 2xx, and methods and operation id stay null, which sets no condition on them.
const std::string k_pets_openapi = R"({"document":)" + std::string(k_pets_json) +
                                   R"(,"matcher":{"path":"/pets","methods":null,)"
                                   R"("status_codes":["2xx"],"operation_id":null}})";

TEST_F(GenerateCli, SendsOneRequestForEachWayOfCalling) {
  // The members env and stdin_text have defaults, so a case that needs neither ends after its
  // expected body.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string body;
    EnvChanges env = {};
    std::string stdin_text = {};
  };
  const std::string a_ts = file(R"("a.ts")", "export const a = 1;", R"("typescript")");
  const std::string b_kt = file(R"("b.KT")", "val b = 2", R"("kotlin")");
  // The expected bodies fix several rules. The top language is null when a code file brings its
  // own, and otherwise follows out.ts unless -l is given. Options win over the configured template
  // and instructions, and an unreadable template falls back to the configured one. The subcommands
  // take up neither configured value. Without code files the plain form sends an empty list, while
  // rr sends null.
  const std::vector<Case> cases = {
      {"request and response",
       {"-o", "out.ts", "--request", "req.txt", "--response", "res.txt", "-l", "typescript"},
       body(R"("typescript")", k_rr, "[]", "null", "null", "null")},
      {"YAML document with a path",
       {"--openapi", "pets.yaml", "--endpoint", "/pets", "-o", "out.ts"},
       body(R"("typescript")", "null", "[]", k_pets_openapi, "null", "null")},
      {"JSON document with a JSON endpoint",
       {"--openapi", "pets.json", "--endpoint", R"({"path": "/pets", "methods": ["GET"]})", "-o",
        "out.ts"},
       body(R"("typescript")", "null", "[]",
            R"({"document":)" + std::string(k_pets_json) +
                R"(,"matcher":{"path":"/pets","methods":["GET"],"status_codes":["2xx"],)"
                R"("operation_id":null}})",
            "null", "null")},
      {"both pairs and code, an unreadable file dropped",
       {"--request", "req.txt", "--response", "res.txt", "--openapi", "pets.yaml", "--endpoint",
        "/pets", "-c", "a.ts", "--code", "bad.go", "-c", "b.KT", "-o", "out.ts"},
       body("null", k_rr, "[" + a_ts + "," + b_kt + "]", k_pets_openapi, "null", "null")},
      {"code from standard input",
       {"-c", "-", "-o", "out.ts"},
       body(R"("typescript")", "null", "[" + file(R"("-")", "fn main() {}", "null") + "]", "null",
            "null", "null"),
       {},
       "fn main() {}"},
      {"template and instructions from the options",
       {"-c", "a.ts", "--template", "a.ts", "--instructions", "@notes.txt", "-o", "out.ts"},
       body("null", "null", "[" + a_ts + "]", "null", a_ts, R"("Use \"pets\" only")"),
       {{"CORVANE_AI_TEMPLATE", "configured"}, {"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "other"}}},
      {"template and instructions from the configuration",
       {"-c", "a.ts", "-o", "out.ts"},
       body("null", "null", "[" + a_ts + "]", "null", file("null", "configured", "null"),
            R"("be brief")"),
       {{"CORVANE_AI_TEMPLATE", "configured"}, {"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "be brief"}}},
      {"an unreadable template gives way to the configured one",
       {"--template", "bad.go", "-c", "a.ts", "-o", "out.ts"},
       body("null", "null", "[" + a_ts + "]", "null", file("null", "configured", "null"), "null"),
       {{"CORVANE_AI_TEMPLATE", "configured"}}},
      {"request-response subcommand",
       {"rr", "--request", "req.txt", "--response", "res.txt", "-l", "typescript", "-o", "out.ts"},
       body(R"("typescript")", k_rr, "null", "null", "null", "null"),
       {{"CORVANE_AI_TEMPLATE", "configured"}, {"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "be brief"}}},
      {"openapi subcommand",
       {"oad", "--spec", "pets.yaml", "--endpoint", "/pets", "--code", "a.ts", "-o", "out.ts"},
       body("null", "null", "[" + a_ts + "]", k_pets_openapi, "null", "null"),
       {{"CORVANE_AI_TEMPLATE", "configured"}}},
      {"client-code subcommand",
       {"client-code", "a.ts", "bad.go", "b.KT", "-o", "out.ts"},
       body("null", "null", "[" + a_ts + "," + b_kt + "]", "null", "null", "null"),
       {{"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "be brief"}}},
  };
  // Read through the argument @notes.txt. Its quotes must arrive escaped in the request, which
  // shows that the text is encoded and not pasted in.
  m_cli.write("notes.txt", "Use \"pets\" only");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so that the file of the case before cannot pass for this one's output. On the first
    // round there is nothing to remove, which fs::remove reports without an error.
    fs::remove(m_cli.work() / "out.ts");
    // A fake for each case keeps the count of requests at one. Its answer names the language x,
    // which no input implies, so the message below can only have it from the service.
    FakeService fake;
    fake.job("POST", k_path, nlohmann::json{{"code", k_code}, {"language", "x"}}.dump());
    auto env = fake.cli_env();
    for (const auto& [name, value] : c.env) env[name] = value;
    auto args = c.args;
    args.insert(args.begin(), "generate");
    auto result = m_cli.run(args, env, c.stdin_text);
    EXPECT_EQ(result.status, 0) << result.err;
    // The exact match also shows that at the normal level neither a dropped unreadable file nor
    // the use of a subcommand is mentioned.
    EXPECT_EQ(result.err, "Wrote out.ts (x)\n");
    EXPECT_EQ(result.out, "");
    auto requests = fake.requests(k_path);
    // Must stop the test rather than go on, since front() below needs a request to be there.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().body, c.body);
    EXPECT_EQ(output_file(), k_code);
  }
}

// Which file was written and in which language, the tool's name for it;
// nothing when the test went to standard output or the run is quiet.
TEST_F(GenerateCli, TellsWhichFileItWroteInWhichLanguage) {
  // An absolute output path must be reported as it was given, not shortened to the file's name.
  const auto absolute = (m_cli.work() / "Abs.java").string();
  struct Case {
    std::string language;  // as the service names it
    std::vector<std::string> args;
    std::string err;
  };
  // The service's answer comes first, put in the tool's own spelling, so TypeScript becomes
  // typescript. If it is empty, the language given by -l is named; with neither, no language is
  // shown, even though a.ts would imply one. An escape character from the service is printed as
  // the four characters \x1b, so that it cannot change the terminal's colours.
  const std::vector<Case> cases = {
      {"TypeScript", {"-c", "a.ts", "-o", "out.ts"}, "Wrote out.ts (typescript)\n"},
      {"", {"-l", "java", "-c", "a.ts", "-o", "T.java"}, "Wrote T.java (java)\n"},
      {"", {"-c", "a.ts", "-o", "notes"}, "Wrote notes\n"},
      {"cobol\x1b[31m", {"-c", "a.ts", "-o", "out.ts"}, "Wrote out.ts (cobol\\x1b[31m)\n"},
      {"java", {"-c", "a.ts", "-o", absolute}, "Wrote " + absolute + " (java)\n"},
      {"golang", {"-c", "a.ts", "-o", "-"}, ""},
      {"golang", {"-q", "-c", "a.ts", "-o", "out.ts"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeService fake;
    fake.job("POST", k_path, nlohmann::json{{"code", k_code}, {"language", c.language}}.dump());
    auto args = c.args;
    args.insert(args.begin(), "generate");
    auto result = m_cli.run(args, fake.cli_env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.err);
    // Relies on each case ending with the value of -o; a case with another argument last would be
    // checked against the wrong stream.
    EXPECT_EQ(result.out, c.args.back() == "-" ? k_code : "");
  }
}

TEST_F(GenerateCli, StandardOutputIsWrittenEvenWhenQuiet) {
  // The option -q silences messages, but the generated test is the result itself and still has to
  // come out. The output "-" implies no language, so the request carries null where out.ts would
  // have given typescript.
  auto result = generate({"-q", "--openapi", "pets.yaml", "--endpoint", "/pets", "-o", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, k_code);
  EXPECT_EQ(sent(), body("null", "null", "[]", k_pets_openapi, "null", "null"));
}

TEST_F(GenerateCli, SubcommandsLogTheirDeprecation) {
  // The notice appears with -v. It is searched for rather than compared whole, as a verbose run
  // may log other lines too.
  auto result = generate({"-v", "client-code", "a.ts", "-o", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("The generate subcommands are being deprecated. Please see "
                            "generate's --help for more information."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, k_code);
}

TEST_F(GenerateCli, FailuresLeaveAnExistingOutputFileAlone) {
  // The file must exist beforehand: only old contents can show that a failing run neither
  // truncated nor replaced it.
  m_cli.write("out.ts", "keep me");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;
  };
  // These fail while the inputs are gathered, with status 1, not the 2 of a usage error. A file
  // that is not UTF-8 is fatal as a request or a document, though the same file given as code is
  // merely dropped.
  const std::vector<Case> cases = {
      {{"--request", "req.txt", "--response", "res.txt"}, {"Output flag is required"}},
      {{"--request", "bad.go", "--response", "res.txt", "-o", "out.ts"},
       {"stream did not contain valid UTF-8"}},
      {{"--openapi", "broken.yaml", "--endpoint", "/pets", "-o", "out.ts"},
       {"Unable to parse OpenAPI document.", k_broken_yaml_reason}},
      {{"--openapi", "bad.go", "--endpoint", "/pets", "-o", "out.ts"},
       {"stream did not contain valid UTF-8"}},
  };
  for (const auto& c : cases) {
    auto result = generate(c.args);
    EXPECT_EQ(result.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, error_lines(c.errors)) << testing::PrintToString(c.args);
  }
  // Checked after the whole loop, so it covers the four cases together.
  EXPECT_TRUE(m_fake.requests().empty());

  // A job whose result cannot be read: the request was sent, the file stays.
  FakeService fake;
  // Valid JSON without the member code, so the failure comes only after the job has been submitted
  // and completed.
  fake.job("POST", k_path, R"({"language":"typescript"})");
  auto env = fake.cli_env();
  auto result = m_cli.run({"generate", "-c", "a.ts", "-o", "out.ts"}, env);
  EXPECT_EQ(result.status, 1);
  // Compares only the start, which leaves room for further lines about the cause.
  EXPECT_TRUE(result.err.starts_with(error_lines({"Unable to parse result from Corvane"})))
      << result.err;
  EXPECT_EQ(fake.requests(k_path).size(), 1u);
  EXPECT_EQ(output_file(), "keep me");
}

// On a terminal the spinner runs while the job does; a failing job must not
// leave it drawing over the error report.
TEST_F(GenerateCli, AFailedJobClearsTheSpinnerBeforeTheError) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  FakeService fake;
  auto job = fake.job("POST", k_path, "");
  // Replaces the result scripted by job(). The answer is held back for up to 60 seconds, or until
  // release() lets it go, so the spinner has time to appear.
  fake.on("GET", job.result_path, Reply{.body = "not json", .delay = std::chrono::seconds(60)});
  // The run does not go through m_cli.run(), so the sandbox's variables are copied here and the
  // fake's laid over them; the file paths are absolute for the same reason.
  auto env = m_cli.env;
  for (const auto& [name, value] : fake.cli_env()) env[name] = value;
  PtyProcess run({CORVANE_AI_BINARY, "generate", "-c", (m_cli.work() / "a.ts").string(), "-o",
                  (m_cli.work() / "out.ts").string()},
                 {.env = env});
  // The result may be released only once the spinner has been seen. Otherwise the job could fail
  // before anything was drawn, and there would be nothing to clear.
  ASSERT_TRUE(run.read_until([](const std::string& out) {
    return out.find("Generating...") != std::string::npos;
  })) << run.output();
  fake.release();
  EXPECT_EQ(run.wait(), 1);
  const auto& out = run.output();
  auto error = out.find("ERROR");
  ASSERT_NE(error, std::string::npos) << out;
  auto before = out.substr(0, error);
  // The sequence returns to the start of the line and erases it. Its last use before the error has
  // to come after the last drawing of the spinner.
  EXPECT_GT(before.rfind("\r\x1b[2K"), before.rfind("Generating..."))
      << testing::PrintToString(out);
  EXPECT_EQ(out.find("Generating...", error), std::string::npos) << testing::PrintToString(out);
}

// A run on a terminal whose job's result waits for the test to release it.
class TerminalRun {
 public:
  // The service is scripted completely before the process starts, because the process may send its
  // first request at once. The result is given twice: job() sets up the steps of the job, then
  // on() replaces the last one with a delayed copy.
  TerminalRun(const CliSandbox& cli, const std::vector<std::string>& args) {
    const auto result = nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump();
    auto job = m_fake.job("POST", k_path, result);
    m_fake.on("GET", job.result_path, Reply{.body = result, .delay = std::chrono::seconds(60)});
    auto env = cli.env;
    for (const auto& [name, value] : m_fake.cli_env()) env[name] = value;
    std::vector<std::string> argv = {CORVANE_AI_BINARY, "generate"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_run.emplace(argv, PtyOptions{.env = env});
  }
  // Lets the held reply go even if an assertion ended the test early, so that nothing has to sit
  // out the 60 seconds. It runs before the members are destroyed.
  ~TerminalRun() { m_fake.release(); }

  FakeService m_fake;
  // Optional because the process can start only after the constructor has scripted the service.
  // Being declared after m_fake, it is destroyed first, while the service it talks to still
  // exists.
  std::optional<PtyProcess> m_run;
};

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The spinner counts the seconds of the wait; its line is gone before the
// run says what it wrote.
TEST_F(GenerateCli, TheSpinnerCountsSecondsThenTheRunTellsWhatItWrote) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  const auto out_ts = (m_cli.work() / "out.ts").string();
  TerminalRun terminal(m_cli, {"-c", (m_cli.work() / "a.ts").string(), "-o", out_ts});
  auto& run = *terminal.m_run;
  // Waiting for the second count proves that the display moves on; the first count must then
  // already stand in the output.
  ASSERT_TRUE(run.read_until([](const std::string& out) { return has(out, "Generating... 1s"); }))
      << run.output();
  EXPECT_TRUE(has(run.output(), "Generating... 0s")) << run.output();
  terminal.m_fake.release();
  EXPECT_EQ(run.wait(), 0);
  // The leading s is the end of the last count drawn, so the erasing follows it directly and the
  // message comes straight after. The terminal turns the line break into \r\n.
  EXPECT_TRUE(run.output().ends_with("s\r\x1b[2KWrote " + out_ts + " (typescript)\r\n"))
      << testing::PrintToString(run.output());
  EXPECT_EQ(output_file(), k_code);
}

// Ctrl-C ends the run by its signal, with the spinner's line erased so that
// the shell's prompt starts on a clean line.
TEST_F(GenerateCli, CtrlCErasesTheSpinnersLine) {
  if (test::k_windows) GTEST_SKIP() << "no pseudo-terminals on Windows";
  TerminalRun terminal(
      m_cli, {"-c", (m_cli.work() / "a.ts").string(), "-o", (m_cli.work() / "out.ts").string()});
  auto& run = *terminal.m_run;
  ASSERT_TRUE(run.read_until([](const std::string& out) { return has(out, "Generating..."); }))
      << run.output();
  // The byte 3 is what Ctrl-C types. The terminal, not the test, turns it into SIGINT for the
  // process.
  run.send("\x03");
  // Death by a signal is reported as 128 plus its number, as shells do: 130 for SIGINT, which is
  // 2.
  EXPECT_EQ(run.wait(), 128 + SIGINT);
  const auto& out = run.output();
  EXPECT_TRUE(out.ends_with("\r\x1b[2K")) << testing::PrintToString(out);
  EXPECT_GT(out.rfind("\r\x1b[2K"), out.rfind("Generating...")) << testing::PrintToString(out);
  EXPECT_FALSE(fs::exists(m_cli.work() / "out.ts"));
}

TEST_F(GenerateCli, TheParserEnforcesPairsAndRequiredArguments) {
  // Status 2 marks a refusal by the parser. Half of either pair is refused, as are rr without -l,
  // openapi without an endpoint and cc without an output. A missing code file is refused here too,
  // unlike one that exists but cannot be read as text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--request", "req.txt", "-o", "out.ts"},
           {"--response", "res.txt", "-o", "out.ts"},
           {"--openapi", "pets.yaml", "-o", "out.ts"},
           {"--endpoint", "/pets", "-o", "out.ts"},
           {"rr", "--request", "req.txt", "--response", "res.txt", "-o", "out.ts"},
           {"openapi", "--spec", "pets.yaml", "-o", "out.ts"},
           {"cc", "a.ts"},
           {"-c", "missing.ts", "-o", "out.ts"},
       }) {
    auto result = generate(args);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(args) << result.err;
  }
  EXPECT_TRUE(m_fake.requests().empty());
}

// A template styles a test but says nothing of what to test; configured
// instructions do.
TEST_F(GenerateCli, NothingToWorkFromIsAUsageError) {
  // Compared in full, so a new source of work, or a change to the usage lines, has to be entered
  // here as well.
  const std::string refusal =
      "error: generate needs something to work from: --request and --response, --openapi and "
      "--endpoint, --code, or --instructions\n\nUsage: corvane-ai generate [OPTIONS]\n\nFor more "
      "information, try '--help'.\n";
  // Set for the refused runs to show that a configured template does not count as something to
  // work from, just like one given as an option.
  const EnvChanges templated = {{"CORVANE_AI_TEMPLATE", "configured"}};
  // The empty list of arguments lacks an output as well, yet gets this refusal with status 2, so
  // this check comes before the one for the output flag. Instructions made only of white space
  // count as none.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-o", "out.ts"},
           {},
           {"--template", "a.ts", "-o", "out.ts"},
           {"--instructions", " \n", "-o", "-"},
           {"--dry-run", "-o", "-"},
       }) {
    auto result = generate(args, templated);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(result.err, refusal) << testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(m_fake.requests().empty());

  // The counterpart: instructions from either source are enough on their own, and client-code is
  // accepted even without a file.
  for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, EnvChanges>>{
           {{"-o", "-"}, {{"CORVANE_AI_ADDITIONAL_INSTRUCTIONS", "be brief"}}},
           {{"--instructions", "be brief", "-o", "-"}, {}},
           {{"client-code", "-o", "-"}, {}},
       }) {
    auto result = generate(args, env);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(args) << result.err;
  }
}

TEST_F(GenerateCli, TheOutputsNameGivesTheLanguageNoneOtherGives) {
  // The order of the names matters, since the warnings below quote the list word for word.
  const std::string known = "java, typescript, javascript, golang, dotnet, kotlin, swift, php";
  struct Case {
    std::vector<std::string> args;
    nlohmann::json language;
    std::string warning = {};
  };
  // The language is sought in -l first, then in the inputs and last in the output's name. One
  // given by -l is sent as typed: JAVA is recognised whatever its case and draws no warning, and
  // an unknown one is sent with a warning, plus a suggestion if a known name is close. An unknown
  // language is not also compared with the output, as cobol with a.ts shows. Quiet drops the
  // warning but changes nothing in the request.
  const std::vector<Case> cases = {
      {{"-o", "x_test.go"}, "golang"},
      {{"-o", "Client.java"}, "java"},
      {{"-o", "a.cs"}, "dotnet"},
      {{"-o", "a.kt"}, "kotlin"},
      {{"-o", "-"}, nullptr},
      {{"-o", "notes"}, nullptr},
      // The inputs carry a language: the service picks it up from them.
      {{"-c", "a.ts", "-o", "Client.java"}, nullptr},
      {{"oad", "--spec", "pets.yaml", "--endpoint", "/pets", "-o", "a.kt"}, "kotlin"},
      {{"-l", "JAVA", "-o", "Client.java"}, "JAVA"},
      {{"-l", "TypeScrpt", "-o", "-"},
       "TypeScrpt",
       "The language 'TypeScrpt' is none of " + known +
           "; it is sent as given. Did you mean 'typescript'?"},
      {{"-l", "cobol", "-o", "a.ts"},
       "cobol",
       "The language 'cobol' is none of " + known + "; it is sent as given."},
      {{"-l", "java", "-o", "a.ts"},
       "java",
       "The language 'java' differs from 'typescript', which the output a.ts implies."},
      {{"-q", "-l", "java", "-o", "a.ts"}, "java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeService fake;
    fake.job("POST", k_path, nlohmann::json{{"code", k_code}, {"language", "x"}}.dump());
    auto env = fake.cli_env();
    // Most of the cases name no input, and without these instructions they would be refused as
    // having nothing to work from.
    env["CORVANE_AI_ADDITIONAL_INSTRUCTIONS"] = "be brief";
    auto args = c.args;
    args.insert(args.begin(), "generate");
    auto result = m_cli.run(args, env);
    EXPECT_EQ(result.status, 0) << result.err;
    // A file written is told after any warning, unless quiet.
    auto output = *(std::find(args.begin(), args.end(), "-o") + 1);
    // The line above steps one past -o to reach its value, so each case needs an -o with an
    // argument behind it.
    bool told = output != "-" && std::find(args.begin(), args.end(), "-q") == args.end();
    EXPECT_EQ(result.err, (c.warning.empty() ? "" : "WARN " + c.warning + "\n") +
                              (told ? "Wrote " + output + " (x)\n" : ""));
    auto requests = fake.requests(k_path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(requests.front().body)["language"], c.language);
  }
}

// The fake sees jobs side by side when their runs overlap, and one at a time
// when the runs follow each other.
TEST_F(GenerateCli, TheFakeCountsJobsInFlight) {
  // Also used for the delayed reply below, so that both runs get a complete result once it is
  // released.
  const std::string result_body =
      nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump();
  FakeService fake;
  auto job = fake.job("POST", k_path, result_body);
  fake.on("GET", job.result_path, Reply{.body = result_body, .delay = std::chrono::minutes(1)});
  auto env = fake.cli_env();
  // Captures by reference, which holds because runs is declared later: futures from std::async
  // wait for their task when destroyed, so the threads end before env and fake go, even after a
  // failed assertion.
  auto run = [&] { return m_cli.run({"generate", "-c", "a.ts", "-o", "-"}, env); };
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 2; ++i) runs.push_back(std::async(std::launch::async, run));
  // Waits for two requests for the result. At that point both jobs are submitted and neither is
  // finished, so they surely overlap; released earlier, one run might end before the other began.
  ASSERT_TRUE(fake.wait_for_request(job.result_path, std::chrono::minutes(1), 2));
  fake.release();
  for (auto& pending : runs) {
    auto result = pending.get();
    EXPECT_EQ(result.status, 0) << result.err;
  }
  EXPECT_EQ(fake.most_jobs_in_flight(k_path), 2);

  // These go to the fixture's own fake, whose count the overlapping runs have not touched. Each
  // call returns only after its run has ended.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(generate({"-c", "a.ts", "-o", "-"}).status, 0);
  EXPECT_EQ(m_fake.most_jobs_in_flight(k_path), 1);
}

TEST_F(GenerateCli, DryRunPrintsWhatARealRunSends) {
  // The list includes bad.go, so the comparison also covers the dropping of an unreadable code
  // file in both kinds of run.
  const std::vector<std::string> args = {
      "--request", "req.txt", "--response", "res.txt", "--openapi", "pets.yaml", "--endpoint",
      "/pets",     "-c",      "a.ts",       "-c",      "bad.go",    "-o",        "out.ts"};
  auto real = generate(args);
  ASSERT_EQ(real.status, 0) << real.err;

  // No service at all: without a base URL or token a real run could not start.
  auto dry_args = args;
  dry_args.insert(dry_args.begin(), {"generate", "--dry-run"});
  // The real run has just written this file; without removing it the last check could not tell
  // that the dry run wrote none.
  fs::remove(m_cli.work() / "out.ts");
  auto requests_before = m_fake.requests().size();
  auto dry = m_cli.run(dry_args);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.err, "");
  // A dry run prints the request indented by two spaces. This checks the layout and the first
  // members as text, while the content is compared below as parsed values, since the sent body is
  // compact.
  EXPECT_TRUE(dry.out.starts_with("{\n  \"language\": null,\n  \"requestResponse\": {\n"))
      << dry.out;
  EXPECT_TRUE(dry.out.ends_with("\n}\n"));
  EXPECT_EQ(nlohmann::json::parse(dry.out), nlohmann::json::parse(sent()));
  EXPECT_EQ(m_fake.requests().size(), requests_before) << "the dry run reached the service";
  EXPECT_FALSE(fs::exists(m_cli.work() / "out.ts"));
}

TEST_F(GenerateCli, DryRunChecksLikeARealRun) {
  // An empty err means that the text is not checked, only the status.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The plain form fails just as a real run would, on a missing output or a document that cannot
  // be parsed. The option is no part of the subcommands: before or after the subcommand's name, it
  // is a usage error with status 2.
  const std::vector<Case> cases = {
      {{"--dry-run", "-c", "a.ts"}, 1, error_lines({"Output flag is required"})},
      {{"--dry-run", "--openapi", "broken.yaml", "--endpoint", "/x", "-o", "-"},
       1,
       error_lines({"Unable to parse OpenAPI document.", k_broken_yaml_reason})},
      {{"--dry-run", "client-code", "a.ts", "-o", "-"}, 2, ""},
      {{"cc", "a.ts", "-o", "-", "--dry-run"}, 2, ""},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.begin(), "generate");
    // Run without the fake's variables, because none of these cases gets as far as needing a
    // service.
    auto result = m_cli.run(args);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args) << result.err;
    EXPECT_EQ(result.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    }
  }
}

// What cannot select an operation is refused before anything is sent; a dry
// run warns instead and prints the request.
TEST_F(GenerateCli, DocumentsAndMatchersThatSelectNothingAreRefusedFirst) {
  // This one has paths but no openapi or swagger member, so it is not taken for an OpenAPI
  // document. In bare.yaml it is the reverse: the version is there but no operation is.
  m_cli.write("plain.yaml", "info: {title: T}\npaths: {/pets: {get: {}}}\n");
  m_cli.write("empty.json", "{}");
  m_cli.write("bare.yaml", "swagger: '2.0'\n");
  // Six paths and four operation ids, so that hints have something to rank. The entry for
  // /pets/{petId} also has summary and parameters, members that are not operations.
  m_cli.write("store.yaml",
              "openapi: 3.0.0\npaths:\n"
              "  /users: {get: {operationId: listUsers}}\n"
              "  /pets: {get: {operationId: listPets}, post: {operationId: addPet}}\n"
              "  /pets/{petId}: {summary: S, parameters: [], get: {operationId: showPet}}\n"
              "  /pets/{petId}/photos: {put: {}}\n"
              "  /stores/{id}: {get: {}}\n"
              "  /orders: {get: {}}\n");
  // A hint names five paths at most here, nearest first: for /pest that puts /pets in front, and
  // of the six paths /pets/{petId}/photos is the one left out.
  const std::string k_pets_hint =
      "hint: paths nearest to it: /pets, /users, /orders, /pets/{petId}, /stores/{id}\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string hint;
  };
  // The message repeats the endpoint as it was typed, spaces included. In the DELETE case the path
  // exists and only the method does not, so the hint starts with /users itself. A matcher by
  // operation id is answered with operation ids instead of paths.
  const std::vector<Case> cases = {
      {{"--openapi", "plain.yaml", "--endpoint", "/pets"}, "plain.yaml is not an OpenAPI document"},
      {{"--openapi", "empty.json", "--endpoint", "/pets"}, "empty.json is not an OpenAPI document"},
      {{"oad", "--spec", "empty.json", "--endpoint", "/pets"},
       "empty.json is not an OpenAPI document"},
      {{"--openapi", "bare.yaml", "--endpoint", "/pets"},
       "No operation of bare.yaml matches the endpoint /pets",
       "hint: bare.yaml has no operations\n"},
      {{"--openapi", "store.yaml", "--endpoint", "/pest"},
       "No operation of store.yaml matches the endpoint /pest",
       k_pets_hint},
      {{"openapi", "--spec", "store.yaml", "--endpoint", "/pest"},
       "No operation of store.yaml matches the endpoint /pest",
       k_pets_hint},
      {{"--openapi", "store.yaml", "--endpoint", "/pets/*/photo"},
       "No operation of store.yaml matches the endpoint /pets/*/photo",
       "hint: paths nearest to it: /pets/{petId}/photos, /pets/{petId}, /pets, /stores/{id}, "
       "/users\n"},
      {{"--openapi", "store.yaml", "--endpoint", R"({"path": "/users", "methods": ["DELETE"]})"},
       R"(No operation of store.yaml matches the endpoint {"path": "/users", "methods": ["DELETE"]})",
       "hint: paths nearest to it: /users, /pets, /orders, /stores/{id}, /pets/{petId}\n"},
      {{"--openapi", "store.yaml", "--endpoint", R"({"operation_id": "listPet"})"},
       R"(No operation of store.yaml matches the endpoint {"operation_id": "listPet"})",
       "hint: operation ids nearest to it: listPets, listUsers, addPet, showPet\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"-o", "out.ts"});
    auto result = generate(args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_lines({c.message}) + c.hint);
    EXPECT_FALSE(fs::exists(m_cli.work() / "out.ts"));
    // Only the plain form is repeated as a dry run, since the subcommands do not accept that
    // option.
    if (c.args.front().starts_with("--")) {
      args.insert(args.begin(), "--dry-run");
      // The last argument is the output appended above; the dry run gets standard output instead.
      args.back() = "-";
      auto dry = generate(args);
      EXPECT_EQ(dry.status, 0);
      // The hint already ends with a line break, so none is added to it. Message and hint are the
      // same words as in the real run, only marked as warnings.
      auto warning = "WARN " + c.message + "\n" + (c.hint.empty() ? "" : "WARN " + c.hint);
      EXPECT_EQ(dry.err, warning);
      EXPECT_TRUE(nlohmann::json::parse(dry.out)["openapi"]["document"].is_object());
    }
  }
  EXPECT_EQ(m_fake.requests().size(), 0U);
  // What selects an operation goes.
  EXPECT_EQ(
      generate({"--openapi", "store.yaml", "--endpoint", "/pets/{petId}/**", "-o", "-"}).status, 0);
  EXPECT_EQ(m_fake.requests(k_path).size(), 1U);
}

// YAML 1.2 as written by hand: merge keys, tabs on blank lines and in block
// scalars, anchors holding ':'; and a UTF-16 text refused as not UTF-8.
TEST_F(GenerateCli, ReadsYamlDocumentsAsYaml12) {
  // Under '200' the key's own description wins over the merged ones, and in the merged list the
  // first mapping wins over the second. So description is "own" and not "ok" or "later", while
  // x-extra still comes in from the second. The anchor's name is json:type with its colon, and the
  // tab after the eight blanks of the block scalar belongs to the text.
  m_cli.write("api.yaml",
              "openapi: 3.0.0\n"
              "components:\n"
              "  responses:\n"
              "    ok: &ok {description: ok, content: &json:type {application/json: {}}}\n"
              "\t\n"
              "paths:\n"
              "  /pets:\n"
              "    get:\n"
              "      description: |\n"
              "        \tindented\n"
              "      responses:\n"
              "        '200':\n"
              "          <<: [*ok, {description: later, x-extra: 1}]\n"
              "          content: *json:type\n"
              "          description: own\n");
  auto result = generate({"--dry-run", "--openapi", "api.yaml", "--endpoint", "/pets", "-o", "-"});
  // Stops here on failure, because parsing an empty output as JSON would throw and hide the
  // message.
  ASSERT_EQ(result.status, 0) << result.err;
  auto ok = nlohmann::json::parse(R"({"description":"ok","content":{"application/json":{}}})");
  EXPECT_EQ(
      nlohmann::json::parse(result.out)["openapi"]["document"],
      (nlohmann::json{
          {"openapi", "3.0.0"},
          {"components", {{"responses", {{"ok", ok}}}}},
          {"paths",
           {{"/pets",
             {{"get",
               {{"description", "\tindented\n"},
                {"responses",
                 {{"200",
                   {{"description", "own"}, {"content", ok["content"]}, {"x-extra", 1}}}}}}}}}}}}));

  // A little-endian byte order mark, then each character followed by a zero byte. That is correct
  // UTF-16 because k_pets_yaml is plain ASCII.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(k_pets_yaml)) utf16 += std::string{c, '\0'};
  m_cli.write("utf16.yaml", utf16);
  result = generate({"--dry-run", "--openapi", "utf16.yaml", "--endpoint", "/pets", "-o", "-"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, error_lines({"stream did not contain valid UTF-8"}));
}

// Shapes that real descriptions hold and that once came out different, or
// carried bytes of the heap into the request.
TEST_F(GenerateCli, YamlScalarsReadExactly) {
  // In single quotes a doubled quote stands for one, so four give two. A |+ block keeps its
  // trailing blank line and reads "\n", while a > block with no text reads as empty; in both, the
  // keys that follow must not be swallowed. Folding leaves the line breaks before a further
  // indented line, hence the two in "configured.\n\n This endpoint". A line with only a tab is
  // blank and does not end the mapping.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x: 'it''s ''''U'''' ok'\n", R"({"x":"it's ''U'' ok"})"},
      {"a:\n  example: |+\n\n  nullable: true\n  type: string\n",
       R"({"a":{"example":"\n","nullable":true,"type":"string"}})"},
      {"a:\n  description: >\n\n  nullable: true\n  type: string\n",
       R"({"a":{"description":"","nullable":true,"type":"string"}})"},
      {"d: >-\n  configured.\n\n   This endpoint\n", R"({"d":"configured.\n\n This endpoint"})"},
      {"a:\n  b: 1\n\t\nc: 2\n", R"({"a":{"b":1},"c":2})"},
  };
  for (const auto& [yaml, json] : cases) {
    m_cli.write("api.yaml", yaml);
    // None of these texts is an OpenAPI document, and a dry run only warns about that, so the
    // document can still be read back from its output.
    auto result = generate({"--dry-run", "--openapi", "api.yaml", "--endpoint", "/", "-o", "-"});
    ASSERT_EQ(result.status, 0) << yaml << result.err;
    // The reader refuses text that is not UTF-8, so a stray byte fails here.
    EXPECT_EQ(nlohmann::json::parse(result.out)["openapi"]["document"], nlohmann::json::parse(json))
        << yaml;
  }
}

// Scripts `count` redirects on `fake`, /hop1 to /hop2 and so on, the last to
// `target`; returns the first URL.
std::string redirect_chain(FakeService& fake, int count, const std::string& target) {
  for (int i = 1; i <= count; ++i) {
    // With a count of 5, /hop1 to /hop4 each lead to the next and /hop5 leads to the target: five
    // redirects, but six GET requests in total.
    auto next = i == count ? target : "/hop" + std::to_string(i + 1);
    fake.on("GET", "/hop" + std::to_string(i),
            Reply{.status = 302, .headers = {{"Location", next}}});
  }
  return fake.url("/hop1");
}

TEST_F(GenerateCli, ADocumentUrlIsDownloadedWithoutCredentials) {
  // The document sits on the service's own origin, with a token configured:
  // the token still goes only with the service's requests.
  m_fake.on("GET", "/docs/pets.yaml", Reply{.body = k_pets_yaml, .content_type = "text/yaml"});
  // Five redirects are the most that are followed, so this chain also tests the limit from the
  // inside; six of them fail in a later test.
  auto url = redirect_chain(m_fake, 5, "/docs/pets.yaml");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--openapi", url, "--endpoint", "/pets", "-o", "out.ts"},
           {"oad", "--spec", url, "--endpoint", "/pets", "-o", "out.ts"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The fake keeps its requests over both rounds, so those of earlier rounds are counted here
    // and cut off below.
    auto requests_before = m_fake.requests().size();
    auto result = generate(args);
    EXPECT_EQ(result.status, 0) << result.err;
    auto requests = m_fake.requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(requests_before));
    // Five hops, the document and the submission make seven; the requests that follow the job add
    // more, hence at least. The indexes up to 6 depend on this check.
    ASSERT_GE(requests.size(), 7u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(requests[i].header("Authorization"), std::nullopt) << requests[i].path;
    }
    EXPECT_EQ(requests[5].path, "/docs/pets.yaml");
    EXPECT_EQ(requests[6].path, k_path);
    EXPECT_EQ(requests[6].header("Authorization"), "Bearer test-token");
    EXPECT_EQ(requests[6].body,
              body(R"("typescript")", "null", "[]", k_pets_openapi, "null", "null"));
  }
}

TEST_F(GenerateCli, DryRunDownloadsTheDocumentToo) {
  // This server offers the document and nothing else, and the run is given neither a base URL nor
  // a token: the download is the only request a dry run makes.
  FakeService docs;
  docs.on("GET", "/pets.yaml", Reply{.body = k_pets_yaml});
  auto result = m_cli.run({"generate", "--dry-run", "--openapi", docs.url("/pets.yaml"),
                           "--endpoint", "/pets", "-o", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::json::parse(result.out)["openapi"], nlohmann::json::parse(k_pets_openapi));
  EXPECT_EQ(docs.requests("/pets.yaml").size(), 1u);
}

TEST_F(GenerateCli, AFailedDownloadNamesTheUrlAndTheCause) {
  RawServer endless([](RawServer& self, test::Socket fd) {
    if (!RawServer::read_request(fd)) return;
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/yaml\r\n\r\n");
    // In YAML a # starts a comment, so the endless text is never malformed and it is the size
    // limit that ends the download.
    const std::string chunk(64 * 1024, '#');
    while (!self.stopping() && RawServer::send_all(fd, chunk)) {
    }
  });
  m_fake.on("GET", "/far.yaml", Reply{.body = k_pets_yaml});
  m_fake.on("GET", "/broken.yaml", Reply{.body = "a: [1, 2\n"});
  struct Case {
    std::string url;
    std::string cause;
    // Defaults to the url, which is declared before it and therefore already set. Only a case
    // whose url must not be shown in full gives its own.
    std::string shown = url;  // without the credentials of a user part or query
  };
  const std::vector<Case> cases = {
      {m_fake.url("/missing.yaml"), "404 Not Found"},
      {"http://user:pw@" + m_fake.url("/missing.yaml?token=s3cr3t").substr(7), "404 Not Found",
       m_fake.url("/missing.yaml")},
      {redirect_chain(m_fake, 6, "/far.yaml"), "Maximum (5) redirects followed"},
      {endless.base_url() + "/huge.yaml", "reply body larger than 64 MiB"},
  };
  m_cli.write("out.ts", "keep me");
  for (const auto& c : cases) {
    auto result = generate({"--openapi", c.url, "--endpoint", "/pets", "-o", "out.ts"});
    EXPECT_EQ(result.status, 1) << c.url;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              error_lines({"Failed to download OpenAPI document from " + c.shown, c.cause}));
  }
  // A document that arrives goes through the reader of files.
  auto result =
      generate({"--openapi", m_fake.url("/broken.yaml"), "--endpoint", "/pets", "-o", "out.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            error_lines({"Unable to parse OpenAPI document.",
                         m_fake.url("/broken.yaml") +
                             " is not YAML: flow sequence without a closing bracket at line 2 "
                             "column 1"}));
  // Limited to the path of the generation, since the fake has received the downloads.
  EXPECT_TRUE(m_fake.requests(k_path).empty());
  EXPECT_EQ(output_file(), "keep me");
}

TEST_F(GenerateCli, EndpointMatchersInEveryDocumentedForm) {
  struct Case {
    std::string endpoint;
    std::string matcher;
  };
  // A text that is not an object is a path; an object is read by its keys. Single values become
  // lists and status numbers become strings, so 200 turns into ["200"], and the case of 2XX or get
  // is kept. Status codes default to 2xx only when absent: an empty list stays empty.
  const std::vector<Case> cases = {
      {"/pets/*",
       R"({"path":"/pets/*","methods":null,"status_codes":["2xx"],"operation_id":null})"},
      {R"({"path": "/pets", "status_codes": 200})",
       R"({"path":"/pets","methods":null,"status_codes":["200"],"operation_id":null})"},
      {R"({"methods": "get", "status_codes": "2XX"})",
       R"({"path":null,"methods":["get"],"status_codes":["2XX"],"operation_id":null})"},
      {R"({"methods": ["GET", "POST"], "status_codes": [201, "4XX"]})",
       R"({"path":null,"methods":["GET","POST"],"status_codes":["201","4XX"],"operation_id":null})"},
      {R"( {"operationId": "listPets"} )",
       R"({"path":null,"methods":null,"status_codes":["2xx"],"operation_id":"listPets"})"},
      {R"({"operation_id": "list*", "status_codes": []})",
       R"({"path":null,"methods":null,"status_codes":[],"operation_id":"list*"})"},
  };
  for (const auto& c : cases) {
    // A dry run is needed here, because several of these matchers select nothing in pets.yaml,
    // which a real run would refuse.
    auto result = m_cli.run(
        {"generate", "--dry-run", "--openapi", "pets.yaml", "--endpoint", c.endpoint, "-o", "-"});
    ASSERT_EQ(result.status, 0) << c.endpoint << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["openapi"]["matcher"],
              nlohmann::json::parse(c.matcher))
        << c.endpoint;
  }
}

TEST_F(GenerateCli, AnUnreadableMatcherStopsBeforeAnythingIsSent) {
  // Added to each of the reasons below, whether the JSON is malformed or only a key or a value is
  // wrong.
  constexpr const char* k_keys =
      "; the keys are `path`, `methods`, `status_codes` and `operation_id` (or `operationId`)";
  // Column 21 is the a of trailing: the word starts at column 19, and its first two letters still
  // fit the literal true. A repeated key is refused rather than letting one value win, and a
  // number is no method, though it may be a status code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"path": "/pets"} trailing)",
       "parse error at line 1, column 21: syntax error while "
       "parsing value - invalid literal; last read: "
       "'\"/pets\"} tra'; expected end of input"},
      {R"({"status": 200})", "unknown field `status`"},
      {R"({"path": "/a", "path": "/b"})", "duplicate field `path`"},
      {R"({"methods": 1})", "invalid type for `methods`: expected a string, found a number"},
  };
  FakeService docs;
  docs.on("GET", "/pets.yaml", Reply{.body = k_pets_yaml});
  for (const auto& [endpoint, reason] : cases) {
    // With a local file and with a URL the error must be the same, and the empty list of docs at
    // the end shows that the matcher is checked before the document is downloaded.
    for (const auto& document : {std::string("pets.yaml"), docs.url("/pets.yaml")}) {
      auto result = generate({"--openapi", document, "--endpoint", endpoint, "-o", "-"});
      EXPECT_EQ(result.status, 1) << endpoint;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, error_lines({"Invalid endpoint matcher: " + reason + k_keys}));
    }
  }
  EXPECT_TRUE(m_fake.requests().empty());
  EXPECT_TRUE(docs.requests().empty());
}

}  // namespace
}  // namespace corvane_ai::test
