#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "prep/prep.h"

int main(int argc, char** argv) {
  // Large blocks straight from the system and back to it when freed, so that
  // the CSV table's memory serves its rows and patterns as it is given back.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  qnet::install_writer_signal_handlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int status = qnet::prep::run_prep(arguments, std::cout, std::cerr,
                                    argc > 0 ? argv[0] : "qnet-prep", ::isatty(2) == 1);
  // What was said on standard output must have reached it.
  if (!std::cout.flush()) {
    std::cerr << "qnet-prep: standard output: cannot write (" << std::strerror(errno) << ")\n";
    return 1;
  }
  return status;
}
