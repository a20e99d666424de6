// Judging patterns, evaluating sets and the reports.
#pragma once

#include <cstdint>

#include "learn/steps.h"

namespace qnet {

struct State;

int evaluate_pattern(State& state, std::int64_t number, int set, bool listing);
int evaluate_set(State& state, int set, bool listing);
int report_set(State& state, int set, bool with_header);
int print_run_summary(State& state);

}  // namespace qnet
