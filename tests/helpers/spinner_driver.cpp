// Drives a ProgressSpinner from commands on standard input, one per line, so
// that tests can watch it in a pseudo-terminal:
//   message <text>   set the message
//   pause <ms>       sleep
//   finish           finish and clear, print "finished" and exit
// The argument is the visibility: "shown" or "hidden". Prints "started" once
// the spinner runs.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "config/env_names.hpp"
#include "terminal/console.hpp"
#include "terminal/progress_spinner.hpp"

int main(int argc, char** argv) {
  using corvane_ai::terminal::ProgressSpinner;
  using corvane_ai::terminal::SpinnerVisibility;
  auto visibility = argc > 1 && std::string(argv[1]) == "hidden" ? SpinnerVisibility::Hidden
                                                                 : SpinnerVisibility::Shown;
  using corvane_ai::terminal::StandardStream;
  StandardStream err(StandardStream::Fd::Error, corvane_ai::system::Environment::from_process(
                                                    corvane_ai::config::env_names::k_all));
  auto spinner = ProgressSpinner::start(visibility, err);
  std::cout << "started" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.starts_with("message ")) {
      spinner.set_message(line.substr(8));
    } else if (line.starts_with("pause ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(6))));
    } else if (line == "finish") {
      spinner.finish_and_clear();
      std::cout << "finished" << std::endl;
      return 0;
    }
  }
  return 1;
}
