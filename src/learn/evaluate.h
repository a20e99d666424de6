// Judging patterns, evaluating sets and the reports.
#pragma once

#include <cstdint>

#include "net/listing.h"

namespace qnet {

struct State;
struct Settings;

struct Judgement {
  float error = 0.0f;
  bool right_by_tolerance = false;
  bool right_by_maximum = false;

  Marks marks() const { return {right_by_tolerance, right_by_maximum}; }
};

Judgement judge_pattern(State& state, int set);
// The judgement of output values against targets, the network untouched.
Judgement judge_values(const Settings& settings, const float* values, const float* targets,
                       int count);
// One pattern's judgement added to the set's counts and to the error total.
void count_judgement(State& state, int set, const Judgement& judgement, float& total);
// The percentages and the error per unit from the counts and the total.
void finish_set_results(State& state, int set, float total);
int evaluate_pattern(State& state, std::int64_t number, int set, bool listing);
int evaluate_set(State& state, int set, bool listing);
int report_set(State& state, int set, bool with_header);
int print_run_summary(State& state);

}  // namespace qnet
