// The text forms of evaluation: the p and t commands and patterns typed as
// commands.
#pragma once

namespace qnet {

struct State;

// 1 when every input value was read and recalled, 0 after a bad value.
int evaluate_typed_pattern(State& state);

// Called with current_char holding the command letter.
void command_evaluate_training(State& state);
// Called with current_char holding the first character after t and its blanks.
void command_test(State& state);

}  // namespace qnet
