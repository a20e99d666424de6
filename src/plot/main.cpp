// qnet-plot: pictures of what qnet printed (learning curves) and saved (the
// prototypes of a weight file).
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "plot/command_line.h"

int main(int argc, char** argv) {
  qnet::install_writer_signal_handlers();
  return qnet::plot::run_plot(std::vector<std::string>(argv + 1, argv + argc));
}
