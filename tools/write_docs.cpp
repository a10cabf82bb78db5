/*
 * Renders all the texts in memory, then writes them one by one, stopping at the first failure. The
 * exit status is 2 for a wrong argument count and 1 for a failed write.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/cli.hpp"

// Writes the manual page and the three completion scripts below the
// directory given; run by the build.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvane-ai-write-docs DIR\n";
    return 2;
  }
  namespace cli = corvane_ai::cli;
  std::filesystem::path dir = argv[1];
  // Creates missing parents too, which opening an output file would not do.
  std::filesystem::create_directories(dir / "completions");
  const std::pair<std::filesystem::path, std::string> files[] = {
      {dir / "corvane-ai.1", cli::manual_page()},
      {dir / "completions" / "corvane-ai", cli::completion_script(cli::Shell::Bash)},
      {dir / "completions" / "_corvane-ai", cli::completion_script(cli::Shell::Zsh)},
      {dir / "completions" / "corvane-ai.fish", cli::completion_script(cli::Shell::Fish)},
  };
  for (const auto& [path, text] : files) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing brings out buffered write errors, and a failed open is caught here as well.
    if (!out.flush()) {
      std::cerr << "corvane-ai-write-docs: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
