#include "vcs/git_checks.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <git2.h>

#include "error.hpp"
#include "system/paths.hpp"
#if !defined(_WIN32) && !defined(CORVANE_STATIC)
#include "system/shared_library.hpp"
#endif

namespace corvane_ai::vcs::git_checks {

namespace {

namespace fs = std::filesystem;

// libgit2's functions, named without their `git_` prefix, each with the type
// its header declares. Loaded on first use: only `review --apply` and a local
// configuration naming files need them, and linking libgit2 would make every
// start load it and its dependencies.
struct GitLibrary {
  decltype(&::git_libgit2_init) libgit2_init;
  decltype(&::git_libgit2_shutdown) libgit2_shutdown;
  decltype(&::git_libgit2_opts) libgit2_opts;
  decltype(&::git_error_last) error_last;
  decltype(&::git_repository_open_ext) repository_open_ext;
  decltype(&::git_repository_workdir) repository_workdir;
  decltype(&::git_repository_path) repository_path;
  decltype(&::git_repository_commondir) repository_commondir;
  decltype(&::git_repository_index) repository_index;
  decltype(&::git_repository_free) repository_free;
  decltype(&::git_index_get_bypath) index_get_bypath;
  decltype(&::git_index_free) index_free;
  decltype(&::git_diff_index_to_workdir) diff_index_to_workdir;
  decltype(&::git_diff_num_deltas) diff_num_deltas;
  decltype(&::git_diff_free) diff_free;
  decltype(&::git_status_list_new) status_list_new;
  decltype(&::git_status_list_entrycount) status_list_entrycount;
  decltype(&::git_status_byindex) status_byindex;
  decltype(&::git_status_list_free) status_list_free;
};

const GitLibrary& git() {
  static const GitLibrary functions = [] {
    GitLibrary result;
#if defined(_WIN32) || defined(CORVANE_STATIC)
    // Linked in on Windows and in the static build: the functions are libgit2's
    // own.
#define CORVANE_BIND(name) result.name = &::git_##name
#else
    system::SharedLibrary library(CORVANE_LIBGIT2_SONAME);
#define CORVANE_BIND(name) library.bind(result.name, "git_" #name)
#endif
    CORVANE_BIND(libgit2_init);
    CORVANE_BIND(libgit2_shutdown);
    CORVANE_BIND(libgit2_opts);
    CORVANE_BIND(error_last);
    CORVANE_BIND(repository_open_ext);
    CORVANE_BIND(repository_workdir);
    CORVANE_BIND(repository_path);
    CORVANE_BIND(repository_commondir);
    CORVANE_BIND(repository_index);
    CORVANE_BIND(repository_free);
    CORVANE_BIND(index_get_bypath);
    CORVANE_BIND(index_free);
    CORVANE_BIND(diff_index_to_workdir);
    CORVANE_BIND(diff_num_deltas);
    CORVANE_BIND(diff_free);
    CORVANE_BIND(status_list_new);
    CORVANE_BIND(status_list_entrycount);
    CORVANE_BIND(status_byindex);
    CORVANE_BIND(status_list_free);
#undef CORVANE_BIND
    return result;
  }();
  return functions;
}

Error libgit2_error(int code) {
  const git_error* last = git().error_last();
  return Error(last != nullptr && last->message != nullptr ? std::string(last->message)
                                                           : fmt::format("libgit2 error {}", code));
}

// libgit2's global state lives only while the checks run: setting it up
// reads the system's certificates, which other commands should not pay for.
class Library {
 public:
  Library() {
    if (int code = git().libgit2_init(); code < 0) throw libgit2_error(code);
  }
  ~Library() { git().libgit2_shutdown(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

template <typename T, void (*GitLibrary::*Free)(T*)>
struct Deleter {
  void operator()(T* handle) const { (git().*Free)(handle); }
};
using Repository =
    std::unique_ptr<git_repository, Deleter<git_repository, &GitLibrary::repository_free>>;
using Index = std::unique_ptr<git_index, Deleter<git_index, &GitLibrary::index_free>>;
using Diff = std::unique_ptr<git_diff, Deleter<git_diff, &GitLibrary::diff_free>>;
using StatusList =
    std::unique_ptr<git_status_list, Deleter<git_status_list, &GitLibrary::status_list_free>>;

fs::path canonical(const fs::path& path, const std::string& message) {
  std::error_code error;
  auto result = fs::canonical(path, error);
  if (error) throw Error(message, Error(error.message()));
  return result;
}

// The repository-relative form of `file`, with forward slashes as libgit2
// wants it; none when `file` does not lie below `root`.
std::optional<std::string> relative_to(const fs::path& file, const fs::path& root) {
  auto relative = file.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  return system::generic_utf8_path(relative);
}

bool tracked(git_repository* repo, const std::string& relative) {
  git_index* raw = nullptr;
  if (int code = git().repository_index(&raw, repo); code < 0) {
    throw Error("Failed to read git index", libgit2_error(code));
  }
  Index index(raw);
  return git().index_get_bypath(index.get(), relative.c_str(), 0) != nullptr;
}

// A pathspec of exactly this file: names may contain glob characters.
git_strarray pathspec(char** path) { return git_strarray{path, 1}; }

bool differs_from_index(git_repository* repo, std::string relative) {
  char* path = relative.data();
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = pathspec(&path);
  git_diff* raw = nullptr;
  if (int code = git().diff_index_to_workdir(&raw, repo, nullptr, &options); code < 0) {
    throw Error("Failed to compute diff", libgit2_error(code));
  }
  Diff diff(raw);
  return git().diff_num_deltas(diff.get()) > 0;
}

bool staged(git_repository* repo, std::string relative) {
  char* path = relative.data();
  // Untracked, ignored and unmodified entries stay out (no flags).
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.flags = GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
  options.pathspec = pathspec(&path);
  git_status_list* raw = nullptr;
  if (int code = git().status_list_new(&raw, repo, &options); code < 0) throw libgit2_error(code);
  StatusList list(raw);
  constexpr unsigned k_index_side = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED |
                                    GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_RENAMED |
                                    GIT_STATUS_INDEX_TYPECHANGE;
  for (std::size_t i = 0, count = git().status_list_entrycount(list.get()); i < count; ++i) {
    if (git().status_byindex(list.get(), i)->status & k_index_side) return true;
  }
  return false;
}

// Git's own folder holds hooks it runs and objects it trusts; a rewrite
// there is never what a review asked for.
bool inside_git_folder(const fs::path& file) {
  return std::ranges::any_of(file, [](const fs::path& part) {
    auto name = system::utf8_path(part);
    return name.size() == 4 && name[0] == '.' && (name[1] | 0x20) == 'g' &&
           (name[2] | 0x20) == 'i' && (name[3] | 0x20) == 't';
  });
}

// Git's own folders as canonical paths: the git directory and, for a linked
// working tree, the common one. Neither need be named .git.
std::vector<fs::path> git_directories(git_repository* repo) {
  std::vector<fs::path> folders;
  for (const char* dir : {git().repository_path(repo), git().repository_commondir(repo)}) {
    if (dir == nullptr) continue;
    std::error_code error;
    auto folder = fs::canonical(system::path_from_utf8(dir), error);
    folders.push_back(error ? system::path_from_utf8(dir).lexically_normal() : folder);
  }
  return folders;
}

// A separate git dir holds the hooks Git runs and the configuration it
// obeys as a .git folder does: never rewritten, whatever is allowed.
void refuse_git_directory(git_repository* repo, const fs::path& file) {
  for (const auto& folder : git_directories(repo)) {
    if (system::is_within(file, folder)) {
      throw Error(fmt::format("File {} is inside the Git directory {} and is never rewritten",
                              system::display_path(file), system::display_path(folder)));
    }
  }
}

// The Git working tree or directory that holds `folder` (canonical), if any.
std::optional<fs::path> repository_holding(const fs::path& folder) {
  git_repository* raw = nullptr;
  int code = git().repository_open_ext(&raw, system::utf8_path(folder).c_str(),
                                       GIT_REPOSITORY_OPEN_CROSS_FS, nullptr);
  if (code == GIT_ENOTFOUND) return std::nullopt;
  if (code < 0) {
    throw Error("Failed to find Git repository for " + system::display_path(folder),
                libgit2_error(code));
  }
  Repository repo(raw);
  if (const char* workdir = git().repository_workdir(repo.get())) {
    std::error_code error;
    auto root = fs::canonical(system::path_from_utf8(workdir), error);
    if (!error && system::is_within(folder, root)) return root;
  }
  for (const auto& dir : git_directories(repo.get())) {
    if (system::is_within(folder, dir)) return dir;
  }
  return std::nullopt;
}

// A symbolic link in a repository's folders comes with the repository (a
// clone brings them): what it leads to may be another repository, or none,
// where the checks made here say nothing. Links of the user's own, outside
// every repository, are followed.
void refuse_links_in_repositories(const fs::path& path) {
  // Not empty: the path was canonicalized already.
  auto absolute = fs::absolute(path);
  fs::path prefix;
  for (auto part = absolute.begin(), last = std::prev(absolute.end()); part != last; ++part) {
    prefix /= *part;
    std::error_code error;
    if (!fs::is_symlink(prefix, error)) continue;
    auto holder = canonical(prefix.parent_path(), "Failed to canonicalize path " +
                                                      system::display_path(prefix.parent_path()));
    if (auto root = repository_holding(holder)) {
      throw Error(fmt::format(
          "File {} is reached through the symbolic link {} in the Git repository {}: only a "
          "file named directly is rewritten",
          system::display_path(path), system::display_path(prefix), system::display_path(*root)));
    }
  }
}

// The repository found upward from `start`, for where its folders lie;
// none outside every repository.
Repository repository_found_from(fs::path start) {
  std::error_code error;
  while (!fs::is_directory(start, error) && start.has_relative_path()) start = start.parent_path();
  // Only where the folders lie is taken, nothing of their configuration
  // runs: a checkout of another owner is looked into too, and the checks of
  // review --apply keep libgit2's rule.
  int validating = 1;
  git().libgit2_opts(GIT_OPT_GET_OWNER_VALIDATION, &validating);
  git().libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
  git_repository* raw = nullptr;
  int code = git().repository_open_ext(&raw, system::utf8_path(start).c_str(),
                                       GIT_REPOSITORY_OPEN_CROSS_FS, nullptr);
  git().libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, validating);
  if (code == GIT_ENOTFOUND) return nullptr;
  if (code < 0) {
    throw Error("Failed to open the Git repository found from " + system::display_path(start),
                libgit2_error(code));
  }
  return Repository(raw);
}

// The Git directories (its own and, for a linked worktree, the common one) of
// the repository found upward from `start`, canonical; none outside every
// repository.
std::vector<fs::path> git_directories_from(const fs::path& start) {
  auto repo = repository_found_from(start);
  return repo ? git_directories(repo.get()) : std::vector<fs::path>{};
}

}  // namespace

bool inside_git_directory(const fs::path& file, const fs::path& folder) {
  if (inside_git_folder(file)) return true;
  Library library;
  for (const auto& start : {file.parent_path(), folder}) {
    for (const auto& directory : git_directories_from(start)) {
      if (relative_to(file, directory)) return true;
    }
  }
  return false;
}

std::optional<std::string> path_in_working_tree(const fs::path& file) {
  Library library;
  auto repo = repository_found_from(file.parent_path());
  const char* workdir = repo ? git().repository_workdir(repo.get()) : nullptr;
  if (workdir == nullptr) return std::nullopt;
  std::error_code error;
  auto root = fs::canonical(system::path_from_utf8(workdir), error);
  if (error) return std::nullopt;
  return relative_to(file, root);
}

fs::path check_file(const fs::path& path, const Allowances& allow) {
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    auto target = fs::read_symlink(path, error);
    throw Error(
        fmt::format("File {} is a symbolic link to {}: only a file named directly is "
                    "rewritten",
                    system::display_path(path), system::display_path(target)));
  }
  auto file = canonical(path, "Failed to canonicalize path " + system::display_path(path));
  auto shown = system::display_path(file);
  if (inside_git_folder(file)) {
    throw Error(fmt::format("File {} is inside a .git folder and is never rewritten", shown));
  }

  Library library;
  refuse_links_in_repositories(path);
  git_repository* raw = nullptr;
  // Searched upward from the file's folder, across file-system boundaries,
  // with no ceiling.
  if (int code = git().repository_open_ext(&raw, system::utf8_path(file.parent_path()).c_str(),
                                           GIT_REPOSITORY_OPEN_CROSS_FS, nullptr);
      code < 0) {
    if (code == GIT_ENOTFOUND && allow.no_vcs) return file;
    Error error("Failed to find Git repository for " + shown, libgit2_error(code));
    if (code == GIT_ENOTFOUND) {
      error.with_hint(
          "--apply rewrites only files in a Git working tree, where the change can be seen "
          "and undone; add --allow-no-vcs to apply it anyway");
    }
    throw error;
  }
  Repository repo(raw);

  const char* workdir = git().repository_workdir(repo.get());
  if (workdir == nullptr) throw Error("No working directory found in repo for " + shown);
  refuse_git_directory(repo.get(), file);
  auto root =
      canonical(system::path_from_utf8(workdir), "Failed to canonicalize repo root for " + shown);
  auto relative = relative_to(file, root);
  if (!relative) {
    throw Error(fmt::format("Failed to get relative path for {} from repo root {}", shown,
                            system::display_path(root)));
  }

  if (!allow.no_vcs && !tracked(repo.get(), *relative)) {
    throw Error(
        fmt::format("File {} is not tracked by Git. Use --allow-no-vcs to override.", shown));
  }
  if (!allow.dirty && differs_from_index(repo.get(), *relative)) {
    throw Error(
        fmt::format("File {} has uncommitted changes. Use --allow-dirty to override.", shown));
  }
  if (!allow.staged && staged(repo.get(), *relative)) {
    throw Error(fmt::format("File {} has staged changes. Use --allow-staged to override.", shown));
  }
  return file;
}

}  // namespace corvane_ai::vcs::git_checks
