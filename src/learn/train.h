// The learning rule, the training pass and the training run.
#pragma once

#include "learn/steps.h"

namespace qnet {

struct State;

void update_winner(State& state);
void update_outputs(State& state);
void train_pass(State& state);
// 0 when the run ended by itself, 1 when the user stopped it.
int run_training(State& state, int passes, int print_rate);

}  // namespace qnet
