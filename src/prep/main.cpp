#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "prep/prep.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return qnet::prep::run_prep(arguments, std::cout, std::cerr, ::isatty(2) == 1);
}
