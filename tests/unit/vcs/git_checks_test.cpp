#include "vcs/git_checks.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/cwd.hpp"
#include "support/errors.hpp"
#include "support/git.hpp"
#include "support/platform.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvane_ai::vcs::git_checks {
namespace {

namespace fs = std::filesystem;
using test::error_of;

constexpr const char* k_passed = "<no error>";

// A real repository in a temporary folder, driven through git with the
// user's own Git configuration kept out.
class GitRepo : public ::testing::Test {
 protected:
  void git(const fs::path& dir, std::vector<std::string> args) {
    test::RunOptions options;
    options.cwd = dir;
    options.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    auto result = test::run_git(std::move(args), options);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  void git(std::vector<std::string> args) { git(repo(), std::move(args)); }

  void SetUp() override {
    fs::create_directories(repo());
    git({"init", "-q"});
  }

  fs::path repo() const { return m_temp / "repo"; }

  // Writes and commits `name` inside the repository.
  fs::path committed(const std::string& name, const std::string& content = "one\n") {
    auto path = m_temp.write("repo/" + name, content);
    git({"add", "--", name});
    git({"commit", "-q", "-m", "add " + name});
    return path;
  }

  static std::string check(const fs::path& path, Allowances allow = {}) {
    return error_of([&] { check_file(path, allow); });
  }

  test::TempDir m_temp;
};

TEST_F(GitRepo, CleanTrackedFilePasses) {
  auto file = committed("pact.test.ts");
  EXPECT_EQ(check(file), k_passed);
}

TEST_F(GitRepo, RefusalsNameTheFlagThatLiftsThem) {
  const auto untracked = [&] { return m_temp.write("repo/new.ts", "new\n"); };
  const auto dirty = [&] {
    auto file = committed("dirty.ts");
    m_temp.write("repo/dirty.ts", "two\n");
    return file;
  };
  const auto staged_as = [&](const std::string& name) {
    auto file = committed(name);
    m_temp.write("repo/" + name, "two\n");
    git({"add", name});
    return file;
  };
  const auto staged = [&] { return staged_as("staged.ts"); };
  const auto deleted_in_index = [&] {
    auto file = committed("removed.ts");
    git({"rm", "-q", "--cached", "removed.ts"});
    return file;
  };
  struct Case {
    std::function<fs::path()> make;
    std::string problem;
    Allowances lifting;
  };
  const std::vector<Case> cases = {
      {untracked, " is not tracked by Git. Use --allow-no-vcs to override.", {.no_vcs = true}},
      {dirty, " has uncommitted changes. Use --allow-dirty to override.", {.dirty = true}},
      {staged, " has staged changes. Use --allow-staged to override.", {.staged = true}},
  };
  for (const auto& c : cases) {
    auto file = c.make();
    SCOPED_TRACE(file.string());
    EXPECT_EQ(check(file), "File " + test::shown_path(file) + c.problem);
    EXPECT_EQ(check(file, c.lifting), k_passed);
  }

  // The index differs from HEAD, not from the working tree: --allow-dirty
  // does not help.
  auto file = staged_as("staged-too.ts");
  EXPECT_EQ(
      check(file, {.dirty = true}),
      "File " + test::shown_path(file) + " has staged changes. Use --allow-staged to override.");

  // Removed from the index only: untracked now, and a staged deletion once
  // that is allowed.
  file = deleted_in_index();
  EXPECT_EQ(check(file), "File " + test::shown_path(file) +
                             " is not tracked by Git. Use --allow-no-vcs to override.");
  EXPECT_EQ(
      check(file, {.no_vcs = true}),
      "File " + test::shown_path(file) + " has staged changes. Use --allow-staged to override.");
}

TEST_F(GitRepo, ChecksRunInOrderAndEachFlagLiftsOnlyItsOwn) {
  auto file = committed("both.ts");
  m_temp.write("repo/both.ts", "staged\n");
  git({"add", "both.ts"});
  m_temp.write("repo/both.ts", "edited after staging\n");
  const std::string dirty = " has uncommitted changes. Use --allow-dirty to override.";
  const std::string staged = " has staged changes. Use --allow-staged to override.";

  EXPECT_EQ(check(file), "File " + test::shown_path(file) + dirty);
  EXPECT_EQ(check(file, {.staged = true}), "File " + test::shown_path(file) + dirty);
  EXPECT_EQ(check(file, {.dirty = true}), "File " + test::shown_path(file) + staged);
  EXPECT_EQ(check(file, {.dirty = true, .staged = true}), k_passed);

  // A new file that was never added: with --allow-no-vcs the other checks
  // still run, and find nothing in the index to compare.
  auto fresh = m_temp.write("repo/fresh.ts", "x\n");
  EXPECT_EQ(check(fresh, {.no_vcs = true}), k_passed);
  // Added but never committed is a staged change.
  git({"add", "fresh.ts"});
  EXPECT_EQ(check(fresh), "File " + test::shown_path(fresh) + staged);
}

TEST_F(GitRepo, StarInAFileNameIsNotAPattern) {
  if (test::k_windows) GTEST_SKIP() << "'*' cannot be part of a file name on Windows";
  auto star = committed("a*.ts");
  committed("ab.ts");
  // Its sibling matches a*.ts as a glob; both kinds of change must not leak.
  m_temp.write("repo/ab.ts", "staged\n");
  git({"add", "ab.ts"});
  m_temp.write("repo/ab.ts", "dirty\n");
  EXPECT_EQ(check(star), k_passed);

  m_temp.write("repo/a*.ts", "changed\n");
  EXPECT_EQ(check(star), "File " + test::shown_path(star) +
                             " has uncommitted changes. Use --allow-dirty to override.");
}

TEST_F(GitRepo, FileInANestedFolderIsFoundFromItsOwnPath) {
  auto file = committed("tests/pacts/deep/api.test.ts");
  EXPECT_EQ(check(file), k_passed);

  // Reached through a relative path and a symbolic link (which Wine cannot
  // make: a folder there): messages show the canonical path.
  std::string through = "link/pacts/deep/api.test.ts";
  if (test::k_windows) {
    through = "repo/tests/../tests/pacts/deep/api.test.ts";
  } else {
    fs::create_directory_symlink(repo() / "tests", m_temp / "link");
  }
  test::ScopedCwd cwd(m_temp.path());
  m_temp.write("repo/tests/pacts/deep/api.test.ts", "edited\n");
  EXPECT_EQ(check(through), "File " + test::shown_path(file) +
                                " has uncommitted changes. Use --allow-dirty to override.");
}

TEST_F(GitRepo, PathsThatCannotBeChecked) {
  const Allowances all{.no_vcs = true, .dirty = true, .staged = true};

  auto missing = m_temp / "repo/missing.ts";
  EXPECT_EQ(check(missing, all), "Failed to canonicalize path " + test::shown_path(missing));

  // Outside every repository, only --allow-no-vcs lets a file be written.
  auto outside = m_temp.write("elsewhere/x.ts", "x\n");
  EXPECT_EQ(check(outside, {.dirty = true, .staged = true}),
            "Failed to find Git repository for " + test::shown_path(outside));
  EXPECT_EQ(check(outside, all), k_passed);

  fs::create_directories(m_temp / "bare.git");
  git(m_temp / "bare.git", {"init", "-q", "--bare"});
  auto in_bare = m_temp.write("bare.git/x.ts", "x\n");
  EXPECT_EQ(check(in_bare, all),
            "No working directory found in repo for " + test::shown_path(in_bare));

  // A repository whose working tree is configured to be somewhere else.
  fs::create_directories(m_temp / "tree");
  git({"config", "core.worktree", (m_temp / "tree").string()});
  auto beside = m_temp.write("repo/x.ts", "x\n");
  EXPECT_EQ(check(beside, all), "Failed to get relative path for " + test::shown_path(beside) +
                                    " from repo root " + test::shown_path(m_temp / "tree"));
}

// Whatever is allowed, the rewrite lands on the file named and checked: not
// on what a link leads to (a clean file of another repository), never in
// Git's own folder, where a hook would run the service's reply.
TEST_F(GitRepo, LinksAndGitsOwnFolderAreNeverRewritten) {
  const Allowances all{.no_vcs = true, .dirty = true, .staged = true};
  auto hook = m_temp.write("repo/.git/hooks/pre-commit", "#!/bin/sh\n");
  EXPECT_EQ(check(hook, all),
            "File " + test::shown_path(hook) + " is inside a .git folder and is never rewritten");
  if (test::k_windows) return;  // Wine makes no symbolic links to files

  fs::create_directories(m_temp / "other");
  git(m_temp / "other", {"init", "-q"});
  auto target = m_temp.write("other/clean.ts", "clean\n");
  git(m_temp / "other", {"add", "clean.ts"});
  git(m_temp / "other", {"commit", "-q", "-m", "clean"});
  fs::create_symlink(target, repo() / "link.ts");
  git({"add", "link.ts"});
  git({"commit", "-q", "-m", "link"});
  EXPECT_EQ(check(repo() / "link.ts", all),
            "File " + test::shown_path(repo() / "link.ts") + " is a symbolic link to " +
                test::shown_path(target) + ": only a file named directly is rewritten");
}

// A repository's own links and Git's folders of any name: whatever is
// allowed, the file is refused, not the clean file of another repository (or
// of none) it leads to, not a hook or a configuration Git obeys.
TEST_F(GitRepo, LinksOfARepositoryAndGitDirectoriesOfAnyNameAreRefused) {
  if (test::k_windows) GTEST_SKIP() << "Wine makes no symbolic links, Git runs no worktree there";
  const Allowances all{.no_vcs = true, .dirty = true, .staged = true};
  const auto init = [&](const std::string& name, std::vector<std::string> args = {}) {
    fs::create_directories(m_temp / name);
    args.insert(args.begin(), {"init", "-q"});
    git(m_temp / name, args);
  };
  // A clean, tracked file of its own repository, and a loose one.
  init("other");
  m_temp.write("other/tests/api.test.ts", "clean\n");
  git(m_temp / "other", {"add", "."});
  git(m_temp / "other", {"commit", "-q", "-m", "clean"});
  m_temp.write("loose/tests/api.test.ts", "loose\n");
  m_temp.write("repo/real/api.test.ts", "inner\n");
  fs::create_directory_symlink("../other/tests", repo() / "tests");
  fs::create_directory_symlink("../loose/tests", repo() / "loose");
  fs::create_directory_symlink("real", repo() / "same");
  fs::create_directories(repo() / "deep");
  fs::create_directory_symlink("../../other", repo() / "deep/up");
  git({"add", "."});
  git({"commit", "-q", "-m", "links"});

  const auto through = [&](const std::string& link, const std::string& rest) {
    return "File " + test::shown_path(repo() / link / rest) +
           " is reached through the symbolic link " + test::shown_path(repo() / link) +
           " in the Git repository " + test::shown_path(repo()) +
           ": only a file named directly is rewritten";
  };
  // Git's folder apart from its working tree, kept after the tree is gone,
  // and a linked working tree made inside the common folder.
  init("sep", {"--separate-git-dir", (m_temp / "gd").string()});
  init("gone", {"--separate-git-dir", (m_temp / "gone-gd").string()});
  fs::remove_all(m_temp / "gone");
  m_temp.write("sep/x.ts", "x\n");
  git(m_temp / "sep", {"add", "x.ts"});
  git(m_temp / "sep", {"commit", "-q", "-m", "x"});
  git(m_temp / "sep", {"worktree", "add", "-q", (m_temp / "gd/inner").string()});
  const auto inside = [&](const std::string& file, const std::string& dir) {
    return "File " + test::shown_path(m_temp / file) + " is inside the Git directory " +
           test::shown_path(m_temp / dir) + " and is never rewritten";
  };
  auto loose_git = m_temp.write("loose/.git/x.ts", "x\n");

  const std::vector<std::pair<fs::path, std::string>> cases = {
      {repo() / "tests/api.test.ts", through("tests", "api.test.ts")},
      {repo() / "loose/api.test.ts", through("loose", "api.test.ts")},
      {repo() / "same/api.test.ts", through("same", "api.test.ts")},
      {repo() / "deep/up/tests/api.test.ts", through("deep/up", "tests/api.test.ts")},
      {m_temp / "gd/hooks/pre-commit", inside("gd/hooks/pre-commit", "gd")},
      {m_temp / "gd/config", inside("gd/config", "gd")},
      {m_temp / "gone-gd/config", inside("gone-gd/config", "gone-gd")},
      {m_temp / "gd/inner/x.ts", inside("gd/inner/x.ts", "gd")},
      {loose_git,
       "File " + test::shown_path(loose_git) + " is inside a .git folder and is never rewritten"},
  };
  m_temp.write("gd/hooks/pre-commit", "#!/bin/sh\n");
  for (const auto& [file, refusal] : cases) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(check(file, all), refusal);
  }
  // The files themselves are fine where they lie.
  EXPECT_EQ(check(m_temp / "other/tests/api.test.ts"), k_passed);
  EXPECT_EQ(check(m_temp / "sep/x.ts"), k_passed);
}

TEST_F(GitRepo, ErrorsKeepTheLibraryReasonAsCause) {
  auto outside = m_temp.write("elsewhere/x.ts", "x\n");
  try {
    check_file(outside, {});
    FAIL() << "no error";
  } catch (const Error& error) {
    ASSERT_EQ(error.chain().size(), 2u);
    EXPECT_NE(error.chain()[1].find("could not find repository"), std::string::npos)
        << error.chain()[1];
  }
}

}  // namespace
}  // namespace corvane_ai::vcs::git_checks
