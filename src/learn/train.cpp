#include "learn/train.h"

#include "shell/state.h"

namespace qnet {

// Placeholder until learning is built.
void update_winner(State&) {}
void update_outputs(State&) {}
void train_pass(State&) {}
int run_training(State&, int, int) {
  return 0;
}
void command_run(State&) {}
void command_rates(State&) {}

}  // namespace qnet
