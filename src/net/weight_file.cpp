#include "net/weight_file.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until weight files are built.
void save_weights(State&) {}
void restore_weights(State&) {}
void command_save_weights(State&) {}
void command_restore_weights(State&) {}

}  // namespace qnet
