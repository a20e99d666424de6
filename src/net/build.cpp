/*
 * Builds the network layer by layer and sets its weights to zero or to random values. Layers have
 * to be made from input to output, since each takes its number of weights from the one before.
 * Clearing also resets the pass count and the statistics of both pattern sets, but leaves the
 * stored patterns alone. Random weights come from the state's generator, so the caller seeds it
 * first to get the same ones again.
 */
#include "net/build.h"

#include <algorithm>

#include "core/state.h"

namespace qnet {

void make_layer(Network& network, int count) {
  Layer layer;
  layer.unit_count = count;
  layer.values.assign(static_cast<std::size_t>(count), 0.0f);
  layer.targets.assign(static_cast<std::size_t>(count), 0.0f);
  layer.rows[TRAINING_SET] = PatternRows(static_cast<std::size_t>(count));
  layer.rows[TEST_SET] = PatternRows(static_cast<std::size_t>(count));
  if (network.exists()) {
    layer.weights_per_unit = network.last_layer().unit_count + 1;
    // A layer of 3 units after one of 4 gets 3 * (4 + 1) = 15 weights.
    std::size_t weights = static_cast<std::size_t>(count) * layer.weights_per_unit;
    layer.weights.assign(weights, 0.0f);
    network.total_weights += static_cast<std::int64_t>(weights);
  }
  // Appended last, because last_layer() above must still mean the layer before.
  network.layers.push_back(std::move(layer));
}

int locate_unit(State& state, int layer_number, int unit_number) {
  Network& network = state.network;
  if (layer_number < 1 || layer_number > network.layer_count()) {
    state.console.page_out("bad layer number\n");
    return -1;
  }
  const Layer& layer = network.layers[static_cast<std::size_t>(layer_number - 1)];
  if (unit_number < 1 || unit_number > layer.unit_count) {
    state.console.page_failuref(Failure::kOther, "there is no unit %3d in layer %3d\n", unit_number,
                                layer_number);
    return -1;
  }
  return unit_number - 1;
}

void clear_weights(State& state) {
  for (int set = TRAINING_SET; set <= TEST_SET; ++set) {
    for (Criterion criterion : {TOL, MAX}) {
      SetStats& block = state.set_stats.at(criterion, set);
      // Until a set is evaluated, all its patterns count as wrong, so pattern_count has to be
      // right before this runs.
      block.wrong = block.pattern_count;
      block.evaluated_at = 0;
      block.right = 0;
      block.error_per_unit = 0.0f;
      block.percent_right = 0.0f;
    }
  }
  Network& network = state.network;
  network.pass_count = 0;
  network.last_save_at = 0;
  // Counted afresh from the layers below, so repeated calls do not add up.
  network.total_weights = 0;
  if (!network.exists()) return;
  std::fill(network.first_layer().values.begin(), network.first_layer().values.end(), 0.0f);
  for (std::size_t i = 1; i < network.layers.size(); ++i) {
    Layer& layer = network.layers[i];
    std::fill(layer.values.begin(), layer.values.end(), 0.0f);
    std::fill(layer.weights.begin(), layer.weights.end(), 0.0f);
    network.total_weights += static_cast<std::int64_t>(layer.weights.size());
  }
}

void randomize_weights(State& state, float range) {
  Network& network = state.network;
  for (std::size_t i = 1; i < network.layers.size(); ++i) {
    for (float& weight : network.layers[i].weights) {
      // The first draw gives the sign, the second the size. With range 0.5 and r2 = 16384 the size
      // is 0.25, positive for r1 = 20000 and negative for r1 = 10000.
      int r1 = state.random.draw();
      int r2 = state.random.draw();
      double size = static_cast<double>(range) * r2 / 32768.0;
      weight = static_cast<float>(r1 > 16383 ? size : -size);
    }
  }
}

}  // namespace qnet
