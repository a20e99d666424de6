// Judging patterns, evaluating sets, and the status line of a training run.
#pragma once

#include <cstdint>

#include "learn/steps.h"

namespace qnet {

struct State;

int evaluate_pattern(State& state, std::int64_t number, int set, bool listing);
int evaluate_set(State& state, int set, bool listing);
// The output values of every pattern of the set, pattern by pattern, as a
// listing of the set shows them, through the engine. Nothing is counted or
// printed, and the network's units are left as they were.
void set_outputs(State& state, int set, float* outputs);
int print_run_summary(State& state);

}  // namespace qnet
