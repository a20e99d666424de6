// The commands of learning and evaluation, read from the console and handed
// to the operations: r, e, p, t and patterns typed as commands.
#pragma once

namespace qnet {

struct State;

// Called with current_char holding the command letter.
void command_evaluate_training(State& state);
// Called with current_char holding the first character after t and its blanks.
void command_test(State& state);
// Called with current_char holding the first character after r and its blanks.
void command_run(State& state);
// Called with current_char holding the command letter.
void command_rates(State& state);
// A pattern typed as a command, recalled and listed: called with current_char
// holding its first character, or the backslash before it.
void command_typed_pattern(State& state, bool after_backslash);

}  // namespace qnet
