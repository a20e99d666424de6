// The command line of qnet-plot: parse, read, check, draw, write.
#pragma once

#include <string>
#include <vector>

namespace qnet::plot {

// Runs the program on its arguments (without the program name), writing to
// standard output and standard error; the exit status: 0, 1 when a file
// could not be read or drawn, 2 for a command line that does not parse.
int run_plot(const std::vector<std::string>& args);

}  // namespace qnet::plot
