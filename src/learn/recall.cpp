// The reference forward computation: plain loops in the order of the units and
// weights, every expression in double from float operands and every stored
// result and running sum rounded to float. Faster variants must give the same
// bits as these.
#include "learn/recall.h"

#include <cmath>

namespace qnet {
namespace {

constexpr int kPicks = 3;
// Added to a picked unit's squared distance so that the next pick passes it over.
constexpr double kPickOffset = 1.0e6;
constexpr double kDistanceFloor = 1.0e-6;

// The earliest unit of the smallest value.
int nearest_unit(const Layer& middle) {
  int candidate = 0;
  for (int m = 1; m < middle.unit_count; ++m) {
    if (middle.values[m] < middle.values[candidate]) candidate = m;
  }
  return candidate;
}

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

void recall(Network& network) {
  compute_distances(network);
  Layer& middle = network.middle_layer();
  int picked[kPicks];
  float distance[kPicks];
  for (int i = 0; i < kPicks; ++i) {
    int candidate = nearest_unit(middle);
    distance[i] = float(std::sqrt(double(middle.values[candidate])));
    picked[i] = candidate;
    middle.values[candidate] = float(double(middle.values[candidate]) + kPickOffset);
  }
  float sum = 0.0f;
  for (int i = 0; i < kPicks; ++i) {
    if (double(distance[i]) < kDistanceFloor) distance[i] = float(kDistanceFloor);
    sum = float(double(sum) + 1.0 / double(distance[i]));
  }
  const float scale = float(1.0 / double(sum));
  std::fill(middle.values.begin(), middle.values.end(), 0.0f);
  // A unit picked twice keeps its last coefficient.
  for (int i = 0; i < kPicks; ++i) {
    middle.values[picked[i]] = float(double(scale) / double(distance[i]));
  }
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
