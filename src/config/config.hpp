#pragma once

#include <filesystem>
#include <optional>

namespace corvane_ai {
enum class ColorChoice;
}

namespace corvane_ai::config {

enum class OutputLevel { Quiet, Normal, Verbose, VeryVerbose };

// Values taken from the global command-line options; never read from or
// written to a file.
struct GlobalSettings {
  std::optional<std::filesystem::path> config_file;
  std::optional<bool> progress;
  std::optional<ColorChoice> color;
  std::optional<OutputLevel> output_level;
};

struct Corvane {
  std::optional<bool> native_tls;
};

struct Config {
  std::optional<Corvane> corvane;
  std::optional<GlobalSettings> settings;
};

}  // namespace corvane_ai::config
