#include "commands/inputs.hpp"

#include "error.hpp"

namespace corvane_ai::commands::inputs {

client::models::FileInput file_input_from_path(const std::filesystem::path&) {
  throw Error("reading input files is not available yet");
}

}  // namespace corvane_ai::commands::inputs
