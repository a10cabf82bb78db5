// Runs of the real binary killed (SIGKILL) at random moments while they write
// a file: the file must always hold either its old or its new content, and
// temporary files must not pile up beside it. Runs ended by a signal that can
// be handled leave nothing at all.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/process.hpp"
#include "system/atomic_file.hpp"

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run of the binary that can be cut short.
class KilledRuns {
 public:
  KilledRuns(std::vector<std::string> args, const EnvChanges& env, fs::path cwd)
      : m_args(std::move(args)), m_env(test_environment(env)), m_cwd(std::move(cwd)) {
    m_args.insert(m_args.begin(), CORVANE_AI_BINARY);
  }

  // Runs to the end; how long it took and its exit status.
  std::pair<std::chrono::microseconds, int> complete() {
    auto start = Clock::now();
    int status = wait(spawn());
    return {std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start), status};
  }

  struct Signalled {
    // The signals the run caught while it waited (bit n - 1 for signal n).
    std::uint64_t caught = 0;
    int status = -1;
  };

  // Sends `signal` to a run once it waits for the turn of a file that this
  // process holds.
  Signalled signal_when_waiting(int signal) {
    pid_t pid = spawn();
    int status = 0;
    while (!waits_for_lock(pid)) {
      if (waitpid(pid, &status, WNOHANG) == pid) return {.status = status_of(status)};
      std::this_thread::yield();
    }
    Signalled signalled{.caught = caught_signals(pid)};
    ::kill(pid, signal);
    signalled.status = wait(pid);
    return signalled;
  }

  // Kills the run `delay` after it started (if it is still running).
  void kill_after(std::chrono::microseconds delay) {
    pid_t pid = spawn();
    // The kill moment itself is what is drawn at random, so it is slept for.
    usleep(static_cast<useconds_t>(delay.count()));
    ::kill(pid, SIGKILL);
    wait(pid);
  }

 private:
  pid_t spawn() {
    auto argv = c_strings(m_args);
    auto envp = c_strings(m_env);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      reset_signals();
      if (chdir(m_cwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  static std::uint64_t caught_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("SigCgt:")) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
  }

  static int status_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static int wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status_of(status);
  }

  std::vector<std::string> m_args;
  std::vector<std::string> m_env;
  fs::path m_cwd;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Kills `rounds` runs that replace `file` with `new_text`, each after a random
// delay up to a whole run's time, resetting the file to `old_text` whenever a
// run got through. After every kill the file is old or new, and the folder
// holds `others`, the file and at most its lock and temporary files.
void kill_while_writing(KilledRuns& runs, const fs::path& file, const std::string& old_text,
                        const std::string& new_text, std::vector<std::string> others, int rounds) {
  auto write_old = [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << old_text; };
  write_old();
  auto [whole, status] = runs.complete();
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_file(file), new_text);
  write_old();

  auto dir = file.parent_path();
  auto name = file.filename().string();
  const std::string leftovers[] = {"." + name + ".corvane-tmp", "." + name + ".corvane-lock"};
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, whole.count() * 3 / 2);
  int old_seen = 0;
  int new_seen = 0;
  for (int round = 0; round < rounds; ++round) {
    runs.kill_after(std::chrono::microseconds(delay(random)));
    auto text = read_file(file);
    ASSERT_TRUE(text == old_text || text == new_text)
        << "round " << round << ": " << text.size() << " bytes";
    auto names = names_in(dir);
    for (const auto& leftover : leftovers) {
      names.erase(std::remove(names.begin(), names.end(), leftover), names.end());
    }
    auto expected = others;
    expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(names, expected) << "round " << round;
    if (text == new_text) {
      ++new_seen;
      write_old();
    } else {
      ++old_seen;
    }
  }
  // Both ends were seen: the kills fell before and after the replacement.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  // A run that gets through leaves nothing beside the file.
  ASSERT_EQ(runs.complete().second, 0);
  others.push_back(name);
  std::sort(others.begin(), others.end());
  EXPECT_EQ(names_in(dir), others);
}

TEST(InterruptedWrites, GeneratedFile) {
  FakeService fake;
  std::string code(256 * 1024, 'x');
  code += "\n";
  fake.job("POST", "/api/ai/generate",
           nlohmann::json{{"code", code}, {"language", "typescript"}}.dump());
  CliSandbox cli;
  cli.write("a.ts", "export const a = 1;\n");
  auto env = cli.env;
  for (const auto& [key, value] : fake.cli_env()) env[key] = value;
  KilledRuns runs({"generate", "-c", "a.ts", "-o", "out.ts"}, env, cli.work());
  kill_while_writing(runs, cli.work() / "out.ts", "old output\n", code, {"a.ts"}, 80);
}

// A lock file beside the output that another user made, in a shared folder,
// is named at once rather than waited on for ever; the output stays.
TEST(InterruptedWrites, AnOutputLockedByAnotherUserFailsAtOnce) {
  FakeService fake;
  fake.job("POST", "/api/ai/generate",
           nlohmann::json{{"code", "new"}, {"language", "typescript"}}.dump());
  CliSandbox cli;
  cli.write("a.ts", "export const a = 1;\n");
  cli.write("out.ts", "keep me");
  auto lock = cli.write(".out.ts.corvane-lock", "");
  if (::chown(lock.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "files cannot be given away here";
  auto result = cli.run({"generate", "-c", "a.ts", "-o", "out.ts"}, fake.cli_env());
  EXPECT_EQ(result.status, 1);
  auto named = "The lock file " + (fs::canonical(cli.work()) / ".out.ts.corvane-lock").string() +
               " belongs to another user, so it is not waited for";
  EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  EXPECT_EQ(read_file(cli.work() / "out.ts"), "keep me");
}

TEST(InterruptedWrites, ReviewedPactTest) {
  FakeService fake;
  std::string patched(256 * 1024, 'p');
  patched += "\n";
  fake.job("POST", "/api/ai/review",
           R"({"recommendations":[{"recommendation":"Use a matcher","diff":"-a\n+b\n"}]})");
  fake.job("POST", "/api/ai/patch", nlohmann::json{{"body", patched}}.dump());
  CliSandbox cli;
  auto env = cli.env;
  for (const auto& [key, value] : fake.cli_env()) env[key] = value;
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  auto repo = cli.work() / "repo";
  fs::create_directories(repo);
  const std::string old_text = "test('gets users', () => {});\n";
  cli.write("repo/api.test.ts", old_text);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"init", "-q"}, {"add", "."}, {"commit", "-q", "-m", "tests"}}) {
    args.insert(args.begin(), {find_program("git"), "-c", "user.name=t", "-c", "user.email=t@t",
                               "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"});
    auto result = run_process(args, {.env = env, .cwd = repo});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  // The file is reset to its committed content after each applied run; its
  // new time stamps can make Git see it as changed.
  KilledRuns runs({"review", "--test", "api.test.ts", "--apply", "--allow-dirty"}, env, repo);
  kill_while_writing(runs, repo / "api.test.ts", old_text, patched, {".git"}, 50);
}

TEST(InterruptedWrites, ConfigurationFile) {
  CliSandbox cli;
  // Long enough that reading, editing and writing take a while.
  std::string old_text = "# settings\n";
  for (int i = 0; i < 2000; ++i) old_text += "[table" + std::to_string(i) + "]\nkey = 1\n";
  old_text += "[broker]\nbase-url = \"https://old\"\n";
  auto new_text = old_text;
  new_text.replace(new_text.find("https://old"), 11, "https://new");
  KilledRuns runs({"config", "set", "broker.base-url", "https://new"}, cli.env, cli.work());
  kill_while_writing(runs, cli.work() / ".pact.toml", old_text, new_text, {}, 100);
}

// A run waiting for its turn to write the file, ended by a signal: it ends as
// the signal would have ended it without a handler, and neither leaves a file
// of its own nor removes the lock file of the writer it waited for. It does
// catch the signals, to remove its own files once it has the turn (tested
// with a run stopped in its turn in unit/util/signal_cleanup_test.cpp).
TEST(InterruptedWrites, SignalWhileWaitingForTheTurn) {
  CliSandbox cli;
  auto file = cli.work() / ".pact.toml";
  const std::string old_text = "[broker]\nbase-url = \"https://old\"\n";
  cli.write(".pact.toml", old_text);
  KilledRuns runs({"config", "set", "broker.base-url", "https://new"}, cli.env, cli.work());
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    {
      system::FileReplacement held(file);
      auto signalled = runs.signal_when_waiting(signal);
      for (int caught : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_TRUE(signalled.caught & (std::uint64_t{1} << (caught - 1))) << caught;
      }
      EXPECT_EQ(signalled.status, 128 + signal);
      EXPECT_EQ(names_in(cli.work()),
                (std::vector<std::string>{"..pact.toml.corvane-lock", ".pact.toml"}));
    }
    EXPECT_EQ(read_file(file), old_text);
    EXPECT_EQ(names_in(cli.work()), std::vector<std::string>{".pact.toml"});
  }
}

}  // namespace
}  // namespace corvane_ai::test
