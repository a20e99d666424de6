// The f command: formats and switches.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the f.
void command_format(State& state);

}  // namespace qnet
