#include "patterns/patterns.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until pattern sets are built.
std::int64_t read_patterns(State&, int, char) {
  return 0;
}
void read_one_pattern(State&, Layer&, int, char) {}
void discard_patterns(State& state, int set) {
  state.set_stats.at(TOL, set).pattern_count = 0;
  state.set_stats.at(MAX, set).pattern_count = 0;
}
void select_first_pattern(Network&, int) {}
void select_next_pattern(Network&, int) {}
void present_pattern(Network&, int) {}
int require_patterns(State&) {
  return 1;
}
void command_read_training(State&) {}
void command_read_test(State&) {}
void command_target(State&) {}

}  // namespace qnet
