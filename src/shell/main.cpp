/*
 * Turns the command line into a short answer or a run, and the outcome into an exit status. Help,
 * version and misuse return before the signal handlers and the terminal object are set up. Other
 * runs go through run_program, and the terminal is restored before the ending is reported.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "version.h"

namespace {

// Standard output takes the whole text, or the program ends with a failure.
int say_on_standard_output(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return 0;
  std::fprintf(stderr, "qnet: standard output: cannot write (%s)\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qnet::open_closed_standard_descriptors();
  // Unbuffered, a failed write shows in fwrite's own count and not at a later flush. This must
  // come before the first output to the stream.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  qnet::CommandLine command_line = qnet::read_command_line(argc, argv);
  switch (command_line.action) {
    case qnet::CommandLine::Action::kHelp:
      return say_on_standard_output(qnet::usage());
    case qnet::CommandLine::Action::kVersion:
      return say_on_standard_output("qnet " QNET_VERSION "\n");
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
  int status = 1;
  try {
    status = qnet::run_program(command_line, terminal, host);
  } catch (const std::bad_alloc&) {
    // Where no command reports it: the session cannot go on.
    terminal.restore();
    std::fputs("qnet: out of memory\n", stderr);
    return 1;
  }
  terminal.restore();
  // Comes after the restore, as ending by the signal leaves no later chance for it.
  if (status == qnet::kInterruptedStatus) qnet::end_by_interrupt();
  // A failed write outranks the run's own result: a status of 0 becomes 1 here.
  if (terminal.output_error() != 0) {
    std::fprintf(stderr, "qnet: standard output: cannot write (%s)\n",
                 std::strerror(terminal.output_error()));
    return 1;
  }
  return status;
}
