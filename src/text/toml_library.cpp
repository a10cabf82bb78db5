// The one translation unit that compiles toml++'s implementation; every other
// includer sees declarations only (TOML_HEADER_ONLY=0), which keeps builds fast
// without loading the shared library at start.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
