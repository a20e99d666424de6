#include "shell/format.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until the format command is built.
void command_format(State&) {}

}  // namespace qnet
