// Saving and restoring the weights as text, one weight per line.
#pragma once

namespace qnet {

struct State;

void save_weights(State& state);
void restore_weights(State& state);

// Called with current_char holding the second letter of sw or rw.
void command_save_weights(State& state);
void command_restore_weights(State& state);

}  // namespace qnet
