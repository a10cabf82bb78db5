/*
 * Prepares the console, then returns main_entry's status as the exit status.
 */
#include "app/run.hpp"
#include "terminal/console.hpp"

int main(int argc, char** argv) {
  corvane_ai::terminal::prepare_console();
  return corvane_ai::main_entry({argv, argv + argc});
}
