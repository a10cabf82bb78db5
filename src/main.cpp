#include "run.hpp"

int main(int argc, char** argv) { return corvane_ai::main_entry({argv, argv + argc}); }
