// The yardstick of start-up time: a dynamically linked C++ hello world.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
