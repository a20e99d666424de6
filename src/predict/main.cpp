// qnet-predict: a trained network's answers for new rows of a CSV file.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "library/qnet.h"
#include "platform/signals.h"
#include "predict/predict.h"

int main(int argc, char** argv) {
  // Ctrl-C then ends the evaluation where the library looks for it, and the
  // output's temporary file goes with it.
  qnet::install_signal_handlers();
  std::cerr << qnet::environment_warnings("qnet-predict");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int status = 1;
  try {
    status = qnet::predict::run_predict(arguments, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "qnet-predict: out of memory\n";
    return 1;
  }
  // What was said on standard output must have reached it.
  if (!std::cout.flush()) {
    std::cerr << "qnet-predict: standard output: cannot write (" << std::strerror(errno) << ")\n";
    return 1;
  }
  return status;
}
