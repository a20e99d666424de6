// The commands of the pattern sets: rt, tf and o, read from the console and
// handed to the pattern operations.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the second letter of rt or tf.
void command_read_training(State& state);
void command_read_test(State& state);
// Called with current_char holding the command letter.
void command_target(State& state);

}  // namespace qnet
