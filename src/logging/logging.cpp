#include "logging/logging.hpp"

namespace corvane_ai::logging {

// Placeholder until the filter and renderers land: nothing passes.
void init(std::uint8_t) {}
bool enabled(Level, std::string_view) { return false; }
void emit(Level, std::string_view, std::string, std::vector<Field>) {}
Span::Span(Level, std::string_view, std::string) {}
Span::~Span() = default;

}  // namespace corvane_ai::logging
