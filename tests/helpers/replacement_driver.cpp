// Replaces a file under test control, stopping at two moments a test can
// signal it at:
//   replacement_driver FILE TEXT [named]
// Installs the signal cleanup as the program does and takes the turn of FILE,
// then prints "turn" and waits for a line on standard input. It then commits
// TEXT, printing "staged" and waiting for a line once the new content is
// written and flushed but not yet renamed over FILE. With "named" the new
// content goes to the named temporary file. Exits 0 once FILE is replaced.
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "system/atomic_file.hpp"
#include "system/signal_cleanup.hpp"

namespace {

void stop(const char* moment) {
  std::cout << moment << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace

// The program's own fsync comes before the C library's when linking: the
// replacement's flush of its new content is where it stops.
extern "C" int fsync(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) stop("staged");
  return static_cast<int>(syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
  namespace system = corvane_ai::system;
  if (argc < 3) return 2;
  system::install_signal_cleanup();
  if (argc > 3 && std::string(argv[3]) == "named") system::use_unnamed_temporary_files(false);
  system::FileReplacement replacement(argv[1]);
  stop("turn");
  replacement.commit(argv[2]);
  return 0;
}
