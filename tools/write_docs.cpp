/*
 * Generates all the texts in memory, then writes them in turn, stopping at the first failure with
 * status 1.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/program.hpp"

// Writes the manual page and the three completion scripts below the
// directory given; run by the build.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvane-ai-write-docs DIR\n";
    return 2;
  }
  using corvane_ai::completion_script;
  using corvane_ai::grammar::Shell;
  std::filesystem::path dir = argv[1];
  // Creates DIR as well if it is missing; the streams below create files but not directories.
  std::filesystem::create_directories(dir / "completions");
  const std::pair<std::filesystem::path, std::string> files[] = {
      {dir / "corvane-ai.1", corvane_ai::manual_page()},
      {dir / "completions" / "corvane-ai", completion_script(Shell::Bash)},
      {dir / "completions" / "_corvane-ai", completion_script(Shell::Zsh)},
      {dir / "completions" / "corvane-ai.fish", completion_script(Shell::Fish)},
  };
  for (const auto& [path, text] : files) {
    // Binary mode keeps line endings as generated on every platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing exposes buffered write errors that the destructor would swallow; a failed open is
    // caught here too.
    if (!out.flush()) {
      std::cerr << "corvane-ai-write-docs: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
