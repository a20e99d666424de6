#include "learn/evaluate.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until evaluation is built.
Judgement judge_pattern(State&, int) {
  return {};
}
int evaluate_pattern(State&, std::int64_t, int, bool) {
  return 0;
}
int evaluate_set(State&, int, bool) {
  return 0;
}
int report_set(State&, int, bool) {
  return 0;
}
int print_run_summary(State&) {
  return 0;
}
int evaluate_typed_pattern(State&) {
  return 0;
}
void command_evaluate_training(State&) {}
void command_test(State&) {}

}  // namespace qnet
