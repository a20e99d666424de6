// The learning rule and the training run. update_winner and update_outputs are
// the reference: plain loops, every expression in double from float operands,
// every stored weight rounded to float.
#include "learn/train.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/state.h"
#include "fast/engine.h"
#include "learn/arithmetic.h"
#include "learn/evaluate.h"
#include "learn/recall.h"
#include "patterns/patterns.h"
#include "platform/signals.h"

namespace qnet {
namespace {

bool all_training_right(const State& state) {
  return state.set_stats.at(TOL, TRAINING_SET).wrong == 0;
}

}  // namespace

void update_winner(State& state) {
  Network& network = state.network;
  compute_distances(network);
  const Layer& middle = network.middle_layer();
  int winner = 0;
  for (int m = 1; m < middle.unit_count; ++m) {
    if (picked_before(middle.values[m], middle.values[winner])) winner = m;
  }
  move_winner(state, winner);
}

void move_winner(State& state, int winner) {
  Layer& middle = state.network.middle_layer();
  // The marker by which update_outputs finds the winner.
  std::fill(middle.values.begin(), middle.values.end(), 0.0f);
  middle.values[winner] = 1.0f;
  move_prototype(state, winner);
}

void move_prototype(State& state, int winner) {
  Network& network = state.network;
  const Layer& input = network.first_layer();
  Layer& middle = network.middle_layer();
  const double eta = state.settings.lower_eta;
  float* weights = middle.unit_weights(winner);
  for (int i = 0; i < input.unit_count; ++i) {
    weights[i] = moved_toward(weights[i], input.values[i], eta);
  }
}

void update_outputs(State& state) {
  Network& network = state.network;
  const Layer& middle = network.middle_layer();
  const auto marker = std::find(middle.values.begin(), middle.values.end(), 1.0f);
  if (marker == middle.values.end()) {
    state.console.page_out("big bug:  best value not found\n");
    return;
  }
  // Only weights whose source is the winner move, and the output units'
  // sources are middle units only when the middle layer comes right before
  // the last.
  if (&network.layers[network.layers.size() - 2] != &middle) return;
  move_output_weights(state, static_cast<int>(marker - middle.values.begin()));
}

void move_output_weights(State& state, int winner) {
  const double eta = state.settings.upper_eta;
  Layer& output = state.network.last_layer();
  for (int o = 0; o < output.unit_count; ++o) {
    float& weight = output.unit_weights(o)[winner];
    weight = moved_toward(weight, output.targets[o], eta);
  }
}

void train_pass(State& state) {
  Network& network = state.network;
  SetStats& maximum = state.set_stats.at(MAX, TRAINING_SET);
  maximum.right = 0;
  maximum.wrong = 0;
  if (state.engine.fast && fast_path_applies(network)) {
    fast_train_patterns(state);
  } else {
    select_first_pattern(network, TRAINING_SET);
    const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
    for (std::int64_t i = 0; i < count; ++i) {
      // Ctrl-C stops the pass here, keeping the weights moved so far.
      check_interrupt();
      select_next_pattern(network, TRAINING_SET);
      present_pattern(network, TRAINING_SET);
      update_winner(state);
      update_outputs(state);
    }
  }
  evaluate_set(state, TRAINING_SET, false);
  // Saturates: a count restored near its largest value must not wrap.
  if (network.pass_count < std::numeric_limits<std::int64_t>::max()) ++network.pass_count;
}

int run_training(State& state, int passes, int print_rate) {
  if (state.settings.running_message == '+' && state.console.page_out("running . . .\n") != 0) {
    return 1;
  }
  if (state.network.pass_count == 0) evaluate_set(state, TRAINING_SET, false);
  for (int i = 1; i <= passes; ++i) {
    train_pass(state);
    const bool done = all_training_right(state);
    if ((print_rate > 0 && i % print_rate == 0) || i == passes || done) {
      if (print_run_summary(state) != 0) return 1;
    }
    if (done) return 0;
    // Esc waiting at the console stops the run; any other key is thrown away.
    if (state.console.escape_pressed()) return 1;
  }
  return 0;
}

}  // namespace qnet
