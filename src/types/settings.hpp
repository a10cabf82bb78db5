#pragma once

#include <filesystem>
#include <optional>

namespace corvane_ai::types {

enum class ColorChoice { Auto, Always, Never };

enum class OutputLevel { Quiet, Normal, Verbose, VeryVerbose };

// Values taken from the global command-line options; never read from or
// written to a file.
struct GlobalSettings {
  std::optional<std::filesystem::path> config_file;
  std::optional<bool> progress;
  std::optional<ColorChoice> color;
  std::optional<OutputLevel> output_level;
};

}  // namespace corvane_ai::types
