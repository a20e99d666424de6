// The learning rule, the training pass and run, and the r and e commands.
#pragma once

#include "learn/steps.h"

namespace qnet {

struct State;

void update_winner(State& state);
void update_outputs(State& state);
void train_pass(State& state);
// 0 when the run ended by itself, 1 when the user stopped it.
int run_training(State& state, int passes, int print_rate);

// Called with current_char holding the first character after r and its blanks.
void command_run(State& state);
// Called with current_char holding the command letter.
void command_rates(State& state);

}  // namespace qnet
