#pragma once

#include <filesystem>
#include <string>

namespace corvane_ai::test {

// A fresh directory for one test. Removed when the test passes; kept (and its
// path printed) when it fails, so the evidence can be inspected.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Paths below the directory, in the system's own form (backslashes on
  // Windows), as the program shows them.
  std::filesystem::path operator/(const std::string& name) const {
    return (m_path / name).make_preferred();
  }
  // Writes `content` to `name` (creating parent folders) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path m_path;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace corvane_ai::test
