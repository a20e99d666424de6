#include <cstdio>

#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  qnet::open_closed_standard_descriptors();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  qnet::install_signal_handlers();
  qnet::PosixTerminal terminal;
  qnet::PosixHost host;
  int status = qnet::run_program(argc, argv, terminal, host);
  terminal.restore();
  return status;
}
