#include <cstdio>

#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "version.h"

int main(int argc, char** argv) {
  qnet::open_closed_standard_descriptors();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  qnet::CommandLine command_line = qnet::read_command_line(argc, argv);
  switch (command_line.action) {
    case qnet::CommandLine::Action::kHelp:
      std::fwrite(qnet::usage().data(), 1, qnet::usage().size(), stdout);
      return 0;
    case qnet::CommandLine::Action::kVersion:
      std::printf("qnet %s\n", QNET_VERSION);
      return 0;
    case qnet::CommandLine::Action::kMisuse:
      std::fprintf(stderr, "qnet: %s\n", command_line.complaint.c_str());
      std::fwrite(qnet::usage().data(), 1, qnet::usage().size(), stderr);
      return 2;
    case qnet::CommandLine::Action::kRun:
    case qnet::CommandLine::Action::kBatch:
      break;
  }
  qnet::install_signal_handlers();
  // A batch run never reads the terminal, so it leaves its modes alone.
  qnet::PosixTerminal terminal(command_line.action == qnet::CommandLine::Action::kRun);
  qnet::PosixHost host;
  int status = qnet::run_program(command_line, terminal, host);
  terminal.restore();
  if (status == qnet::kInterruptedStatus) qnet::end_by_interrupt();
  return status;
}
