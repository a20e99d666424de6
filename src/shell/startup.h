// The program's start and end, apart from the platform it runs on.
#pragma once

#include "platform/host.h"
#include "platform/terminal.h"

namespace qnet {

// argv[1], when present, names the first command file. Returns the exit status.
int run_program(int argc, const char* const* argv, Terminal& terminal, Host& host);

}  // namespace qnet
