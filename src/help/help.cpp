#include "help/help.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until the help texts are built.
void show_help(State&) {}

}  // namespace qnet
