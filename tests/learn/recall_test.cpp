// The expected bits were worked out apart from this code: each expression in
// double from float operands, rounded to float when stored, running sums
// rounded after each addition.
#include "learn/recall.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/build.h"

namespace qnet {
namespace {

using Rows = std::vector<std::vector<float>>;

// A bias weight of this size would swamp every result it entered.
constexpr float kBiasWeight = 1.0e30f;

void set_weights(Layer& layer, const Rows& rows) {
  for (int unit = 0; unit < layer.unit_count; ++unit) {
    float* weights = layer.unit_weights(unit);
    for (std::size_t i = 0; i < rows[unit].size(); ++i)
      weights[i] = rows[unit][i];
    weights[layer.weights_per_unit - 1] = kBiasWeight;
  }
}

Network make_network(const std::vector<int>& sizes, const std::vector<float>& input,
                     const std::vector<Rows>& weights) {
  Network network;
  for (int size : sizes)
    make_layer(network, size);
  network.first_layer().values = input;
  for (std::size_t i = 0; i < weights.size(); ++i)
    set_weights(network.layers[i + 1], weights[i]);
  return network;
}

struct RecallCase {
  const char* name;
  std::vector<int> sizes;
  std::vector<float> input;
  Rows middle_weights;
  Rows output_weights;
  std::vector<float> middle_values;
  std::vector<float> outputs;
};

const RecallCase kRecallCases[] = {
    // Three distinct picks; exactly the picked units end non-zero.
    {"three_nearest_of_four",
     {2, 4, 2},
     {0.35f, 0.3f},
     {{0.1f, 0.2f}, {0.9f, 0.8f}, {0.4f, 0.7f}, {0.3f, 0.3f}},
     {{0.3f, -0.7f, 1.5f, 0.25f}, {-0.96f, -1.06f, 1.98f, -0.12f}},
     {0x1.225e40p-3f, 0.0f, 0x1.83e6c2p-4f, 0x1.86eb96p-1f},
     // The second output differs from a sum kept in double, and from one of
     // rounded products.
     {0x1.807a78p-2f, -0x1.497db2p-5f}},
    // Distance 0: the floor makes its inverse 1.0e6 against 1 and 1.
    {"zero_distance_floor",
     {2, 3, 2},
     {0, 0},
     {{0, 0}, {1, 0}, {0, 1}},
     {{1, 1, 1}, {0.75f, -0.5f, 0.25f}},
     {0x1.ffffbcp-1f, 0x1.0c6f56p-20f, 0x1.0c6f56p-20f},
     {1.0f, 0x1.7fffc4p-1f}},
    // Equal distances: the earlier unit is picked first, and with two units
    // it is picked again third, ending with the small third coefficient.
    {"two_units_equal_distances",
     {2, 2, 2},
     {0.25f, 0.5f},
     {{0.25f, 0.5f}, {0.25f, 0.5f}},
     {{1, 0}, {0, 1}},
     {0x1.12e0bep-31f, 0.5f},
     {0x1.12e0bep-31f, 0.5f}},
    // One unit picked three times, at 3, sqrt(9 + 1e6) and sqrt(9 + 2e6).
    {"one_unit", {1, 1, 1}, {0}, {{3}}, {{2}}, {0x1.14a0dcp-9f}, {0x1.14a0dcp-8f}},
    // Squared distances above 1e6: the nearest unit, raised by the offset, is
    // still nearer than the second one and is picked twice.
    {"picked_twice_far_apart",
     {1, 3, 1},
     {0},
     {{0}, {1100}, {5000}},
     {{1, 2, 4}},
     {0x1.12e0bep-30f, 0x1.f3c72cp-31f, 0.0f},
     {0x1.8353f4p-29f}},
};

class Recall : public ::testing::TestWithParam<RecallCase> {};

TEST_P(Recall, GivesTheModelsBits) {
  const RecallCase& c = GetParam();
  Network network = make_network(c.sizes, c.input, {c.middle_weights, c.output_weights});
  recall(network);
  EXPECT_EQ(network.middle_layer().values, c.middle_values);
  EXPECT_EQ(network.last_layer().values, c.outputs);
  // Inputs and weights are left as they were.
  EXPECT_EQ(network.first_layer().values, c.input);
  EXPECT_EQ(network.last_layer().unit_weights(0)[network.last_layer().weights_per_unit - 1],
            kBiasWeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, Recall, ::testing::ValuesIn(kRecallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeDistances, RoundsTheSumAfterEachTerm) {
  // Each small term is below half a unit in the last place of 1.0, so the
  // float sum stays 1.0 where a double sum would round up at the end.
  const float small = 0x1.d4effcp-13f;
  Network network = make_network({5, 1, 1}, {0, 0, 0, 0, 0}, {{{1, small, small, small, small}}});
  compute_distances(network);
  EXPECT_EQ(network.middle_layer().values[0], 1.0f);
}

TEST(ComputeDistances, FormsEachTermInDouble) {
  // Rounding each squared difference to float first, or summing in double,
  // both give 0x1.932618p-1.
  Network network = make_network({3, 1, 1}, {-0.01f, 0.23f, 0.84f}, {{{-0.04f, -0.54f, 0.4f}}});
  compute_distances(network);
  EXPECT_EQ(network.middle_layer().values[0], 0x1.93261ap-1f);
}

TEST(ComputeDistances, LeavesSquaredDistancesAndIgnoresTheBias) {
  Network network = make_network({2, 3, 1}, {0.5f, -1}, {{{0.5f, -1}, {1.5f, 1}, {-0.5f, -1}}});
  compute_distances(network);
  EXPECT_EQ(network.middle_layer().values, (std::vector<float>{0, 5, 1}));
}

TEST(Recall, WithTwoLayersTheOutputsSumTheInputs) {
  // The output layer is the middle layer, and its weights come from the inputs.
  Network network = make_network({2, 2}, {0.5f, 0.25f}, {{{1, 2}, {0.5f, 0.25f}}});
  recall(network);
  EXPECT_EQ(network.last_layer().values, (std::vector<float>{1.0f, 0.3125f}));
}

}  // namespace
}  // namespace qnet
