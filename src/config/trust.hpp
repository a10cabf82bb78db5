#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "system/environment.hpp"
#include "system/lock_wait.hpp"

// Local configuration files the user has trusted to send their requests, and
// whatever credentials are in force, to a broker origin none of their own
// settings names. A file is trusted as its content was when trusted: a
// changed file must be trusted again.
namespace corvane_ai::config::trust {

// Where the trusted files are listed, in the user's configuration folder.
// Throws "could not locate home directory" when there is no home directory.
std::filesystem::path store_path(const system::Environment& env);

// Whether `local_file` is trusted with the content whose SHA-256 is `sha256`:
// the fingerprint of the bytes the caller read and parsed, so that the file is
// never read a second time. Never throws: a list that cannot be read trusts
// nothing.
bool is_trusted(const system::Environment& env, const std::filesystem::path& local_file,
                std::string_view sha256);

// Trusts `local_file` with the content whose SHA-256 is `sha256` and returns
// its canonical path. Throws an Error naming the file that could not be
// located or the list that could not be written. The list is written in the
// writers' turn, waited for as `wait` says.
std::filesystem::path add(const system::Environment& env, const std::filesystem::path& local_file,
                          std::string_view sha256, const system::LockWait& wait);

// Removes `local_file` from the list; returns its canonical path when it was
// listed (whatever its content then), none otherwise. Written as `add` does.
std::optional<std::filesystem::path> remove(const system::Environment& env,
                                            const std::filesystem::path& local_file,
                                            const system::LockWait& wait);

}  // namespace corvane_ai::config::trust
