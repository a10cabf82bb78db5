// The files a run writes, `generate -o` and `review --apply`, wherever the
// user names them: paths past Windows' old limit of 260 characters, Windows'
// extended-length form, and a file another program holds open.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_sandbox.hpp"
#include "support/fake_service.hpp"
#include "support/platform.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace corvane_ai::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_code = "class PetsPactTest {}";
constexpr const char* k_test_body = "test('gets users', () => {});\n";
constexpr const char* k_recommendation =
    R"({"recommendations":[{"recommendation":"Use a matcher","diff":"-a\n+b\n"}]})";

class OutputFiles : public testing::Test {
 protected:
  OutputFiles() {
    m_cli.write("a.ts", "export const a = 1;");
    // Three folders of 100 characters: past 260 whatever the temporary
    // folder's own length.
    m_long = m_cli.work();
    for (char c : {'d', 'e', 'f'}) m_long /= std::string(100, c);
    fs::create_directories(m_long);
  }

  RunResult generate_into(const std::string& output) {
    m_fake.job("POST", "/api/ai/generate",
               nlohmann::json{{"code", k_code}, {"language", "typescript"}}.dump());
    return m_cli.run({"generate", "-c", "a.ts", "-o", output}, m_fake.cli_env());
  }

  RunResult apply_to(const std::string& test) {
    m_fake.job("POST", "/api/ai/review", k_recommendation);
    m_fake.job("POST", "/api/ai/patch", R"({"body":"patched\n"})");
    return m_cli.run({"review", "--test", test, "--apply", "--allow-no-vcs"}, m_fake.cli_env());
  }

  FakeService m_fake;
  CliSandbox m_cli;
  fs::path m_long;
};

// The ways of naming a file in a long folder, and on Windows a short one in
// extended-length form.
std::vector<std::string> names_of(const fs::path& file, const fs::path& short_file) {
  std::vector<std::string> names = {file.string()};
  if (k_windows) {
    names.push_back(R"(\\?\)" + file.string());
    names.push_back(R"(\\?\)" + short_file.string());
  }
  return names;
}

TEST_F(OutputFiles, GenerateWritesLongAndExtendedLengthPaths) {
  for (const auto& name : names_of(m_long / "out.ts", m_cli.work() / "out.ts")) {
    auto result = generate_into(name);
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(read_file(name.starts_with(R"(\\?\)") ? name.substr(4) : name), k_code) << name;
    fs::remove(m_long / "out.ts");
    fs::remove(m_cli.work() / "out.ts");
  }
}

TEST_F(OutputFiles, ApplyRewritesLongAndExtendedLengthPaths) {
  for (const auto& name : names_of(m_long / "api.test.ts", m_cli.work() / "api.test.ts")) {
    auto file = name.starts_with(R"(\\?\)") ? name.substr(4) : name;
    m_cli.write(fs::path(file).lexically_relative(m_cli.work()).string(), k_test_body);
    auto result = apply_to(name);
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_NE(result.out.find("Successfully applied"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(file), "patched\n") << name;
  }
}

#ifdef _WIN32
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Another program's handle on a file, as an editor or a spreadsheet keeps
// one: not inherited by the runs the test starts, so the run meets it as any
// other program's.
class HeldOpen {
 public:
  HeldOpen(const fs::path& path, DWORD share)
      : m_handle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (held()) CloseHandle(m_handle);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

// Held sharing nothing, or reading only: the run fails naming the file and
// what to do, claims no success, and leaves the file and its folder as they
// were.
TEST_F(OutputFiles, AFileHeldOpenIsNamedWithWhatToDo) {
  struct Case {
    std::string command;
    DWORD share;
    std::vector<std::string> errors;
  };
  auto file = m_cli.work() / "held.ts";
  const auto shown = shown_path(file);
  const std::string replaced =
      "another program holds the file open, which keeps it from being replaced";
  const std::vector<Case> cases = {
      {"generate", 0, {"Failed to write " + shown, replaced}},
      {"generate", FILE_SHARE_READ, {"Failed to write " + shown, replaced}},
      {"review",
       0,
       {"Failed to read `pact_tests` file input",
        shown + ": another program holds the file open, which keeps it from being read"}},
      {"review", FILE_SHARE_READ, {"Failed to apply recommendations to " + shown, replaced}},
  };
  for (const auto& c : cases) {
    m_cli.write("held.ts", k_test_body);
    auto before = names_in(m_cli.work());
    auto result = [&] {
      HeldOpen hold(file, c.share);
      EXPECT_TRUE(hold.held());
      return c.command == "generate" ? generate_into(file.string()) : apply_to(file.string());
    }();
    EXPECT_EQ(result.status, 1) << c.command << c.share;
    EXPECT_TRUE(result.err.ends_with(error_lines(c.errors) + "hint: close the program that holds " +
                                     shown + " open and run again\n"))
        << c.command << c.share << ": " << result.err;
    EXPECT_EQ(result.out.find("Success"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(file), k_test_body);
    EXPECT_EQ(names_in(m_cli.work()), before);
  }
}
#endif

}  // namespace
}  // namespace corvane_ai::test
