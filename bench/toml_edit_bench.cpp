// Measures `config set`'s format-preserving edit on large documents, each
// shape grown to about the given size:
//   tables   many small tables, one header and three values each
//   keys     one table of many keys
//   line     one inline table of many keys on a single line
//   wide     the same with a non-ASCII value before each key
//   deep     one table with a long dotted header
//
//   toml_edit_bench MB [SHAPE...]   times reading plus one set per shape
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/toml_edit.hpp"
#include "error.hpp"

namespace {

using corvane_ai::config::toml_edit::Document;
using Path = std::vector<std::string>;

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;
  Path key;
};

std::string tables(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += fmt::format("[table{}]\nname = \"value {}\"\nflag = true\nnumber = {}\n\n", i, i, i);
  }
  return text;
}

std::string keys(std::size_t size) {
  std::string text = "[big]\n";
  for (std::size_t i = 0; text.size() < size; ++i) text += fmt::format("key{} = {}\n", i, i);
  return text;
}

std::string line(std::size_t size, const char* value) {
  std::string text = "big = { first = 0";
  for (std::size_t i = 0; text.size() < size; ++i) text += fmt::format(", k{} = {}", i, value);
  return text + " }\n";
}

std::string deep(std::size_t size) {
  std::string header = "[a";
  while (header.size() < size) header += ".a";
  return header + "]\nx = 1\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: toml_edit_bench MB [tables|keys|line|wide|deep...]\n");
    return 2;
  }
  auto size = static_cast<std::size_t>(std::atof(argv[1]) * 1024 * 1024);
  std::vector<Shape> shapes{
      {"tables", tables, {"table1", "added"}},
      {"keys", keys, {"big", "added"}},
      {"line", [](std::size_t n) { return line(n, "1"); }, {"big", "added"}},
      {"wide", [](std::size_t n) { return line(n, "\"\u00e9\u00e9\""); }, {"big", "added"}},
      {"deep", deep, {"a", "added"}},
  };
  std::vector<std::string> wanted(argv + 2, argv + argc);
  for (const auto& shape : shapes) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) {
      continue;
    }
    auto text = shape.make(size);
    auto start = std::chrono::steady_clock::now();
    try {
      Document document(text);
      document.set(shape.key, std::string("new value"));
      auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
      fmt::print("{:<7} {:6.1f} MB  {:8.3f} s\n", shape.name, text.size() / 1048576.0,
                 seconds.count());
    } catch (const corvane_ai::Error& error) {
      fmt::print("{:<7} {:6.1f} MB  failed: {}\n", shape.name, text.size() / 1048576.0,
                 error.what());
    }
  }
  return 0;
}
