#include "app/run.hpp"
#include "util/console.hpp"

int main(int argc, char** argv) {
  corvane_ai::util::prepare_console();
  return corvane_ai::main_entry({argv, argv + argc});
}
