// The learning rule, the training pass and run, and the r and e commands.
#pragma once

namespace qnet {

struct State;

void update_winner(State& state);
// The lower step for a winner already found: marks it and moves its weights.
void move_winner(State& state, int winner);
void update_outputs(State& state);
// The upper step for a winner already found, in a network of three layers.
void move_output_weights(State& state, int winner);
void train_pass(State& state);
// 0 when the run ended by itself, 1 when the user stopped it.
int run_training(State& state, int passes, int print_rate);

// Called with current_char holding the first character after r and its blanks.
void command_run(State& state);
// Called with current_char holding the command letter.
void command_rates(State& state);

}  // namespace qnet
