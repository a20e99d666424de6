// The program's start and end, apart from the platform it runs on.
#pragma once

#include <csignal>

#include "platform/host.h"
#include "platform/terminal.h"
#include "shell/command_line.h"

namespace qnet {

// What run_program gives when Ctrl-C ended a batch run: main then ends the
// program by the signal, so that a script running it stops too.
constexpr int kInterruptedStatus = 128 + SIGINT;

// Runs a session, or a batch run, as the command line says. Returns the exit
// status: 0, or 1 after a batch run in which a command reported a failure.
int run_program(const CommandLine& command_line, Terminal& terminal, Host& host);

}  // namespace qnet
