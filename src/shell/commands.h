// The command loop: prompt, dispatch on a line's first character, recovery.
#pragma once

namespace qnet {

struct State;

// Returns after q, or at the end of the keyboard's input.
void command_loop(State& state);

}  // namespace qnet
