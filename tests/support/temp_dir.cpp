/*
 * Gives a test its own folder under the system's temporary one and decides at destruction, from
 * the state of the running test, whether to delete it. Helpers write and read files in binary
 * mode, so line ends stay the same on Windows.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvane_ai::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp there: a random name, created only if it is new.
  std::random_device random;
  for (int attempt = 0; m_path.empty(); ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("corvane-test-" + std::to_string(random()) + std::to_string(random()));
    // False means the name was taken, so the loop tries another.
    if (std::filesystem::create_directory(candidate)) {
      m_path = std::filesystem::canonical(candidate);
    } else if (attempt == 100) {
      throw std::runtime_error("could not create a temporary folder");
    }
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has filled in the name in place. Resolving symbolic links lets the path compare equal
  // to one built from the working directory.
  m_path = std::filesystem::canonical(pattern);
#endif
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result()->Failed()) {
    std::cerr << "Kept temporary folder of the failed test: " << m_path << "\n";
    return;
  }
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  auto path = *this / name;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // A file that cannot be opened yields an empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace corvane_ai::test
