// The network's commands: m, c and ci, s, l, w, sw and rw, read from the
// console and handed to the operations of build, listing and weight files.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the command letter.
void command_make(State& state);
void command_clear(State& state);
// Called with current_char holding the first character after s and its blanks.
void command_seeds(State& state);
// Called with current_char holding the command letter.
void command_list_values(State& state);
void command_list_weights(State& state);
// Called with current_char holding the second letter of sw or rw.
void command_save_weights(State& state);
void command_restore_weights(State& state);

}  // namespace qnet
