/*
 * Carries out a handful of git commands through libgit2 inside the test process, without starting
 * a child. The entry point strips flags that change nothing here, creates or opens the repository
 * in the working directory, and passes the operands to one helper per command. Helpers throw when
 * libgit2 reports an error, and the entry point turns that exception into status 1 with the
 * message as standard error, so callers get the same kind of result as from a real process.
 */
#include <algorithm>
#include <stdexcept>

#include <git2.h>

#include "support/git.hpp"
#include "system/paths.hpp"

namespace corvane_ai::test {

namespace {

// libgit2 reports errors as negative codes, so zero and positive values pass. The message is
// copied into the exception at once, because the library's error record must not be read after the
// shutdown in run_git.
void check(int code, const std::string& what) {
  if (code >= 0) return;
  const git_error* error = git_error_last();
  throw std::runtime_error(what + ": " + (error ? error->message : "unknown error"));
}

// Owns a libgit2 object and frees it with `Free`.
template <typename T, void (*Free)(T*)>
struct Owned {
  // Filled through &value by the libgit2 call that creates the object. While it is null, as for
  // HEAD before the first commit, the destructor frees nothing.
  T* value = nullptr;
  ~Owned() {
    if (value) Free(value);
  }
};

using Repository = Owned<git_repository, git_repository_free>;
using Index = Owned<git_index, git_index_free>;

void init(const std::string& dir, bool bare) {
  git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  options.flags = GIT_REPOSITORY_INIT_MKPATH | (bare ? GIT_REPOSITORY_INIT_BARE : 0);
  options.initial_head = "main";
  Repository repo;
  check(git_repository_init_ext(&repo.value, dir.c_str(), &options), "init");
}

void add(git_repository* repo, std::vector<std::string> pathspecs) {
  std::vector<char*> strings;
  // These pointers lead into the strings of pathspecs, which must stay alive and unchanged until
  // git_index_add_all returns.
  for (auto& pathspec : pathspecs) strings.push_back(pathspec.data());
  git_strarray paths{strings.data(), strings.size()};
  Index index;
  check(git_repository_index(&index.value, repo), "index");
  check(git_index_add_all(index.value, &paths, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr), "add");
  check(git_index_write(index.value), "write index");
}

void remove_cached(git_repository* repo, const std::vector<std::string>& paths) {
  Index index;
  check(git_repository_index(&index.value, repo), "index");
  for (const auto& path : paths) check(git_index_remove_bypath(index.value, path.c_str()), "rm");
  // Written once after the loop, so a path that cannot be removed leaves the index file on disk as
  // it was.
  check(git_index_write(index.value), "write index");
}

void set_config(git_repository* repo, const std::string& name, const std::string& value) {
  Owned<git_config, git_config_free> config;
  check(git_repository_config(&config.value, repo), "config");
  check(git_config_set_string(config.value, name.c_str(), value.c_str()), "config");
}

void commit(git_repository* repo, const std::string& message) {
  Index index;
  check(git_repository_index(&index.value, repo), "index");
  git_oid tree_id, commit_id;
  // The tree is built from the index, not from the working files, so edits made after the last add
  // stay out of the commit.
  check(git_index_write_tree(&tree_id, index.value), "write tree");
  Owned<git_tree, git_tree_free> tree;
  check(git_tree_lookup(&tree.value, repo, &tree_id), "tree");
  Owned<git_signature, git_signature_free> author;
  check(git_signature_now(&author.value, "t", "t@t"), "signature");
  Owned<git_object, git_object_free> head;
  // In a new repository HEAD names a branch without commits, so the lookup fails and the commit
  // gets 0 parents. Later commits get the current HEAD as their one parent.
  bool has_parent = git_revparse_single(&head.value, repo, "HEAD") == 0;
  const git_commit* parents[] = {reinterpret_cast<const git_commit*>(head.value)};
  check(git_commit_create(&commit_id, repo, "HEAD", author.value, author.value, nullptr,
                          message.c_str(), tree.value, has_parent ? 1 : 0, parents),
        "commit");
}

}  // namespace

RunResult run_git(std::vector<std::string> args, const RunOptions& options) {
  git_libgit2_init();
  RunResult result{.status = 0};
  try {
    // Quiet is all there is here, and every operand is a path.
    for (const char* flag : {"-q", "--"}) {
      // For example {"commit", "-q", "-m", "x"} becomes {"commit", "-m", "x"}, which leaves the
      // two operands the commit branch expects.
      args.erase(std::remove(args.begin(), args.end(), flag), args.end());
    }
    auto dir = system::utf8_path(options.cwd.value_or(std::filesystem::current_path()));
    if (args.empty()) throw std::runtime_error("no git command");
    std::vector<std::string> operands(args.begin() + 1, args.end());
    if (args[0] == "init") {
      init(dir, operands == std::vector<std::string>{"--bare"});
    } else {
      // Declared inside the try block so that it is freed before git_libgit2_shutdown, also when a
      // helper throws.
      Repository repo;
      check(git_repository_open(&repo.value, dir.c_str()), "open");
      if (args[0] == "add") {
        add(repo.value, operands);
      } else if (args[0] == "rm" && !operands.empty() && operands[0] == "--cached") {
        remove_cached(repo.value, {operands.begin() + 1, operands.end()});
      } else if (args[0] == "config" && operands.size() == 2) {
        set_config(repo.value, operands[0], operands[1]);
      } else if (args[0] == "commit" && operands.size() == 2 && operands[0] == "-m") {
        commit(repo.value, operands[1]);
      } else {
        throw std::runtime_error("git " + args[0] + " is not supported here");
      }
    }
  } catch (const std::exception& error) {
    result = {.status = 1, .err = error.what()};
  }
  git_libgit2_shutdown();
  return result;
}

}  // namespace corvane_ai::test
