// The reference forward computation: plain loops in the order of the units and
// weights, every expression in double from float operands and every stored
// result and running sum rounded to float. Faster variants must give the same
// bits as these.
#include "learn/recall.h"

#include <algorithm>

#include "learn/arithmetic.h"

namespace qnet {

void compute_distances(Network& network) {
  const Layer& input = network.first_layer();
  Layer& middle = network.middle_layer();
  // The last weight of each unit, its bias weight, never takes part.
  for (int m = 0; m < middle.unit_count; ++m) {
    middle.values[m] =
        squared_distance(middle.unit_weights(m), 1, input.values.data(), input.unit_count);
  }
}

void pick_three(float* values, int count, int* picked, float* distance) {
  for (int i = 0; i < kPicks; ++i) {
    // The earliest unit of the smallest value.
    int candidate = 0;
    for (int m = 1; m < count; ++m) {
      if (picked_before(values[m], values[candidate])) candidate = m;
    }
    distance[i] = pick_distance(values[candidate]);
    picked[i] = candidate;
    values[candidate] = raised_pick(values[candidate]);
  }
}

void pick_coefficients(float* distance, float* coefficient) {
  float sum = 0.0f;
  for (int i = 0; i < kPicks; ++i) {
    distance[i] = float(floored_distance(distance[i]));
    sum = add_inverse(sum, distance[i]);
  }
  const float scale = inverse(sum);
  for (int i = 0; i < kPicks; ++i)
    coefficient[i] = scaled_inverse(scale, distance[i]);
}

void recall(Network& network) {
  compute_distances(network);
  Layer& middle = network.middle_layer();
  int picked[kPicks];
  float distance[kPicks];
  float coefficient[kPicks];
  pick_three(middle.values.data(), middle.unit_count, picked, distance);
  pick_coefficients(distance, coefficient);
  std::fill(middle.values.begin(), middle.values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int i = 0; i < kPicks; ++i)
    middle.values[picked[i]] = coefficient[i];
  // The outputs read the layer before the last: the middle layer in a network
  // of three layers, the input layer in one of two.
  Layer& output = network.last_layer();
  const Layer& source = network.layers[network.layers.size() - 2];
  for (int o = 0; o < output.unit_count; ++o) {
    const float* weights = output.unit_weights(o);
    float total = 0.0f;
    for (int i = 0; i < source.unit_count; ++i)
      total = add_product(total, weights[i], source.values[i]);
    output.values[o] = total;
  }
}

}  // namespace qnet
