// The reference forward computation: plain loops in the order of the units and
// weights, every expression in double from float operands and every stored
// result and running sum rounded to float. Faster variants must give the same
// bits as these.
#include "learn/recall.h"

#include <algorithm>
#include <cmath>

namespace qnet {
namespace {

// Added to a picked unit's squared distance so that the next pick passes it over.
constexpr double kPickOffset = 1.0e6;
constexpr double kDistanceFloor = 1.0e-6;

}  // namespace

void compute_distances(Network& network) {
  const Layer& input = network.first_layer();
  Layer& middle = network.middle_layer();
  // The last weight of each unit, its bias weight, never takes part.
  for (int m = 0; m < middle.unit_count; ++m) {
    const float* weights = middle.unit_weights(m);
    float sum = 0.0f;
    for (int i = 0; i < input.unit_count; ++i) {
      double difference = double(weights[i]) - double(input.values[i]);
      sum = float(double(sum) + difference * difference);
    }
    middle.values[m] = sum;
  }
}

void pick_three(float* values, int count, int* picked, float* distance) {
  for (int i = 0; i < kPicks; ++i) {
    // The earliest unit of the smallest value.
    int candidate = 0;
    for (int m = 1; m < count; ++m) {
      if (values[m] < values[candidate]) candidate = m;
    }
    distance[i] = float(std::sqrt(double(values[candidate])));
    picked[i] = candidate;
    values[candidate] = float(double(values[candidate]) + kPickOffset);
  }
}

void pick_coefficients(float* distance, float* coefficient) {
  float sum = 0.0f;
  for (int i = 0; i < kPicks; ++i) {
    if (double(distance[i]) < kDistanceFloor) distance[i] = float(kDistanceFloor);
    sum = float(double(sum) + 1.0 / double(distance[i]));
  }
  const float scale = float(1.0 / double(sum));
  for (int i = 0; i < kPicks; ++i)
    coefficient[i] = float(double(scale) / double(distance[i]));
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
    for (int i = 0; i < source.unit_count; ++i) {
      total = float(double(total) + double(weights[i]) * double(source.values[i]));
    }
    output.values[o] = total;
  }
}

}  // namespace qnet
