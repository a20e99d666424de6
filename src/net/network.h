// The network: layers of units, each unit after the first layer with one
// incoming weight from every unit of the layer before it and a bias weight.
#pragma once

#include <cstdint>
#include <vector>

#include "patterns/pattern_rows.h"

namespace qnet {

struct Layer {
  int unit_count = 0;
  // Entry k - 1 belongs to unit k.
  std::vector<float> values;
  std::vector<float> targets;
  // Unit by unit in unit order: one weight from each unit of the previous
  // layer in its unit order, then the bias weight (whose source always holds
  // 1.0). Empty for the first layer.
  std::vector<float> weights;
  // Weights into each unit, the bias weight included.
  int weights_per_unit = 0;
  // Pattern rows of the training set (0) and the test set (1); only the first
  // and the last layer hold any.
  PatternRows rows[2];
  // The current row of each set; -1 before the first.
  std::int64_t cursor[2] = {-1, -1};

  float* unit_weights(int unit_index) {
    return weights.data() + static_cast<std::size_t>(unit_index) * weights_per_unit;
  }
  const float* unit_weights(int unit_index) const {
    return weights.data() + static_cast<std::size_t>(unit_index) * weights_per_unit;
  }
};

struct Network {
  // Layer 1 is layers[0]. There is no network exactly when this is empty.
  std::vector<Layer> layers;
  std::int64_t total_weights = 0;
  std::int64_t pass_count = 0;
  std::int64_t last_save_at = 0;

  bool exists() const { return !layers.empty(); }
  int layer_count() const { return static_cast<int>(layers.size()); }
  Layer& first_layer() { return layers.front(); }
  Layer& last_layer() { return layers.back(); }
  const Layer& first_layer() const { return layers.front(); }
  const Layer& last_layer() const { return layers.back(); }
  // The prototype layer of recall and learning; with one layer there is none.
  bool has_middle_layer() const { return layers.size() >= 2; }
  Layer& middle_layer() { return layers[1]; }
  const Layer& middle_layer() const { return layers[1]; }
};

}  // namespace qnet
