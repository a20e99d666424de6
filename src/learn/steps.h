// The steps of recall, learning and judging that the plain loops and the fast
// path share: the fast path reaches the plain code only through these, and
// the plain code reaches the fast path only through fast/engine.h. Each step is
// the plain arithmetic itself, so a path built on them gives its bits; the
// arithmetic of each step, which the vector kernels share, is arithmetic.h's.
#pragma once

#include "learn/arithmetic.h"
#include "patterns/set_stats.h"

namespace qnet {

struct State;
struct Settings;

// Recall: the three picks among squared distances in unit order (raised by
// the pick offset as they are picked), with the distances of the picks; then
// the normalised inverse distances, the distances floored first.
void pick_three(float* values, int count, int* picked, float* distance);
void pick_coefficients(float* distance, float* coefficient);

// Learning, for a winner already found: the lower step marks it and moves its
// weights toward the input; the upper step moves its weights into the outputs
// toward the targets (in a network of three layers). move_prototype is the
// lower step without the mark, for a path that keeps the mark itself.
void move_winner(State& state, int winner);
void move_prototype(State& state, int winner);
void move_output_weights(State& state, int winner);

// Judging.
struct Judgement {
  float error = 0.0f;
  bool right_by_tolerance = false;
  bool right_by_maximum = false;

  Marks marks() const { return {right_by_tolerance, right_by_maximum}; }
};
// The current pattern of the set against the output values recall left,
// its targets copied into the output units.
Judgement judge_pattern(State& state, int set);
// The judgement of output values against targets, the network untouched.
Judgement judge_values(const Settings& settings, const float* values, const float* targets,
                       int count);
// The class by the maximum: the first of the largest output values, 1 to
// count; 0 when none rises above the start the judgement sets.
int output_class(const float* values, int count);
// The class a target row stands for: its last positive target, 1 to count;
// 0 when none is positive.
int target_class(const float* targets, int count);
// One pattern's judgement added to the set's counts and to the error total.
void count_judgement(State& state, int set, const Judgement& judgement, float& total);
// The percentages and the error per unit from the counts and the total.
void finish_set_results(State& state, int set, float total);

}  // namespace qnet
