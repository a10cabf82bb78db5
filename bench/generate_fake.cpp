// A fake service for timing whole `generate` runs: it answers every generation
// job at once (submission, one poll answered "finished", the result), so a run
// costs what the program itself does. Prints the environment a run needs, one
// NAME=value per line and then an empty line, and serves until standard
// input is closed.
//   generate_fake > env.txt &
//   env $(cat env.txt) corvane-ai generate --openapi big.yaml --endpoint /x -o out
#include <cstdio>
#include <iostream>
#include <string>

#include "support/fake_service.hpp"

int main() {
  corvane_ai::test::FakeService fake;
  fake.job("POST", "/api/ai/generate", R"({"code":"// generated\n","language":"typescript"})");
  for (const auto& [name, value] : fake.cli_env()) {
    if (value) std::printf("%s=%s\n", name.c_str(), value->c_str());
  }
  std::printf("\n");  // the end of the environment, for a reader that keeps the pipe open
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
