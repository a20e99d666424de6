// qnet-predict: a trained network's answers for new rows of a CSV file.
#include <iostream>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "predict/predict.h"

int main(int argc, char** argv) {
  // Ctrl-C then ends the evaluation where the library looks for it, and the
  // output's temporary file goes with it.
  qnet::install_signal_handlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return qnet::predict::run_predict(arguments, std::cout, std::cerr);
}
