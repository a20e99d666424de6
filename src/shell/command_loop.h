// The command loop: prompt, dispatch on a line's first character, recovery.
#pragma once

namespace qnet {

struct State;

// Returns after q, or at the end of the keyboard's input or of a batch run.
// In a batch run Ctrl-C leaves by the Interrupted exception.
void command_loop(State& state);

}  // namespace qnet
