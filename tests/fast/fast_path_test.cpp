// The fast path against the plain loops: the same bits everywhere, over many
// random networks and data sets, including the shapes and values where a
// shortcut would most likely go wrong.
#include "fast/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/state.h"
#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/approximate_kernels.h"
#include "fast/recall.h"
#include "fast/small/small_kernels.h"
#include "fast/small/small_layer.h"
#include "fast/tiles/prototype_tiles.h"
#include "learn/evaluate.h"
#include "learn/recall.h"
#include "learn/train.h"
#include "net/build.h"
#include "net/random.h"
#include "patterns/patterns.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// How the random data of one trial is made.
enum class Data {
  kUniform,    // weights and inputs in [-1, 1]
  kClustered,  // inputs near a few centres, several units sharing weights
  kFarApart,   // squared distances above 1.0e6, so a unit can be picked twice
  kCoarse,     // values from a handful of levels: many equal and zero distances
  kNonFinite,  // an infinite and a NaN weight among the units
};

struct Trial {
  int inputs;
  int middle;
  int outputs;
  int patterns;
  Data data;
  char problem_type;
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) { random_.seed(seed); }
  // In [-1, 1).
  float uniform() { return float((random_.draw() * 32768 + random_.draw()) / 536870912.0 - 1.0); }
  int below(int n) { return random_.draw() % n; }

 private:
  Random random_;
};

// The NaN that the processor's arithmetic makes. Where a NaN of another sign
// meets it, the sign of the sum is left to the order in which the compiler
// happens to place the two operands, on either path.
float processor_nan() {
  volatile float infinity = std::numeric_limits<float>::infinity();
  return infinity - infinity;
}

float value_for(Data data, Generator& generator, float centre) {
  switch (data) {
    case Data::kUniform:
    case Data::kNonFinite:
      return generator.uniform();
    case Data::kClustered:
      return centre + 0.05f * generator.uniform();
    case Data::kFarApart:
      return 3000.0f * generator.uniform();
    case Data::kCoarse:
      return float(generator.below(3)) * 0.5f;
  }
  return 0.0f;
}

// Builds the same network and sets into a state.
void build(State& state, const Trial& trial, std::uint32_t seed) {
  Generator generator(seed);
  state.settings.problem_type = trial.problem_type;
  state.settings.tolerance = 0.2f;
  state.settings.lower_eta = 0.3f;
  state.settings.upper_eta = 0.6f;
  Network& network = state.network;
  make_layer(network, trial.inputs);
  make_layer(network, trial.middle);
  make_layer(network, trial.outputs);
  std::vector<float> centres(static_cast<std::size_t>(trial.inputs) * 4);
  for (float& c : centres)
    c = generator.uniform();
  Layer& middle = network.middle_layer();
  for (int m = 0; m < trial.middle; ++m) {
    float* weights = middle.unit_weights(m);
    const float* centre = &centres[static_cast<std::size_t>(m % 4) * trial.inputs];
    if (trial.data == Data::kClustered && m >= 4 && m % 3 == 0) {
      // A unit equal to an earlier one: equal distances everywhere.
      std::memcpy(weights, middle.unit_weights(m - 3), sizeof(float) * trial.inputs);
      continue;
    }
    for (int i = 0; i <= trial.inputs; ++i)
      weights[i] = value_for(trial.data, generator, centre[i % trial.inputs]);
  }
  for (float& w : network.last_layer().weights)
    w = generator.uniform();
  if (trial.data == Data::kNonFinite) {
    // A NaN distance first in the layer sticks as the pick; later it is passed over.
    const int nan_units[] = {0, 1, trial.middle - 1};
    int nan_unit = nan_units[trial.middle % 3];
    middle.unit_weights(trial.middle / 2)[0] = std::numeric_limits<float>::infinity();
    middle.unit_weights(nan_unit)[trial.inputs - 1] = processor_nan();
    // An infinite weight times a unit's 0.0 gives NaN, which no zero term may skip.
    if (trial.outputs > 1) {
      network.last_layer().unit_weights(1)[1] = -std::numeric_limits<float>::infinity();
    }
  }
  for (int set : {TRAINING_SET, TEST_SET}) {
    int count = set == TRAINING_SET ? trial.patterns : trial.patterns / 2 + 1;
    for (int p = 0; p < count; ++p) {
      float* input = network.first_layer().rows[set].append();
      float* target = network.last_layer().rows[set].append();
      const float* centre = &centres[static_cast<std::size_t>(p % 4) * trial.inputs];
      if (trial.data == Data::kCoarse && p % 5 == 0) {
        // An input equal to a unit's weights: a distance of zero.
        std::memcpy(input, middle.unit_weights(p % trial.middle), sizeof(float) * trial.inputs);
      } else {
        for (int i = 0; i < trial.inputs; ++i)
          input[i] = value_for(trial.data, generator, centre[i]);
      }
      if (trial.problem_type == 'c') {
        target[generator.below(trial.outputs)] = 1.0f;
      } else {
        for (int o = 0; o < trial.outputs; ++o)
          target[o] = 0.5f + 0.5f * generator.uniform();
      }
    }
    state.set_stats.at(TOL, set).pattern_count = count;
    state.set_stats.at(MAX, set).pattern_count = count;
  }
}

void expect_same_bits(const std::vector<float>& plain, const std::vector<float>& fast,
                      const char* what) {
  ASSERT_EQ(plain.size(), fast.size()) << what;
  // An empty vector may hold no storage at all.
  if (plain.empty()) return;
  EXPECT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(float)), 0) << what;
}

void expect_same_state(const State& plain, const State& fast) {
  for (std::size_t l = 0; l < plain.network.layers.size(); ++l) {
    SCOPED_TRACE("layer " + std::to_string(l + 1));
    expect_same_bits(plain.network.layers[l].weights, fast.network.layers[l].weights, "weights");
    expect_same_bits(plain.network.layers[l].values, fast.network.layers[l].values, "values");
    expect_same_bits(plain.network.layers[l].targets, fast.network.layers[l].targets, "targets");
    for (int set : {TRAINING_SET, TEST_SET})
      EXPECT_EQ(plain.network.layers[l].cursor[set], fast.network.layers[l].cursor[set]) << set;
  }
  for (std::size_t b = 0; b < plain.set_stats.blocks.size(); ++b) {
    const SetStats& p = plain.set_stats.blocks[b];
    const SetStats& f = fast.set_stats.blocks[b];
    EXPECT_EQ(p.evaluated_at, f.evaluated_at) << "block " << b;
    EXPECT_EQ(p.right, f.right) << "block " << b;
    EXPECT_EQ(p.wrong, f.wrong) << "block " << b;
    EXPECT_EQ(std::memcmp(&p.error_per_unit, &f.error_per_unit, sizeof(float)), 0) << b;
    EXPECT_EQ(std::memcmp(&p.percent_right, &f.percent_right, sizeof(float)), 0) << b;
  }
  EXPECT_EQ(plain.network.pass_count, fast.network.pass_count);
}

std::string trial_name(const Trial& trial) {
  const char* data[] = {"uniform", "clustered", "far_apart", "coarse", "non_finite"};
  return std::to_string(trial.inputs) + "x" + std::to_string(trial.middle) + "x" +
         std::to_string(trial.outputs) + "_" + data[static_cast<int>(trial.data)] + "_" +
         trial.problem_type;
}

// Middle layers on both sides of every tile width (2, 4 and 8 units a
// vector, up to 24, 48 and 64 units a tile), inputs on both sides of the
// look at whether a tile can still win (every 16 inputs).
std::vector<Trial> trials() {
  std::vector<Trial> all;
  const Data kinds[] = {Data::kUniform, Data::kClustered, Data::kFarApart, Data::kCoarse,
                        Data::kNonFinite};
  const int inputs_list[] = {1, 2, 15, 16, 17, 31, 32, 33, 5, 40};
  int n = 0;
  for (int middle : {1, 2, 3, 4, 5, 7, 8, 9, 17, 23, 24, 25, 47, 48, 49, 64, 65, 97, 300}) {
    for (Data data : kinds) {
      if (data == Data::kNonFinite && middle < 3) continue;
      int inputs = middle == 300 ? 64 : inputs_list[n % 10];
      char type = n % 2 == 0 ? 'c' : 'g';
      all.push_back({inputs, middle, 1 + n % 12, 20 + n % 50, data, type});
      ++n;
    }
  }
  return all;
}

// Every instruction set of the kernel that this processor runs.
std::vector<Vectors> vector_sets() {
  std::vector<Vectors> sets;
  for (Vectors vectors : kEveryVectors) {
    if (PrototypeTiles::chosen(vectors) == vectors) sets.push_back(vectors);
  }
  return sets;
}

class FastPath : public ::testing::TestWithParam<Trial> {};

TEST_P(FastPath, DistancesWinnersAndOutputsMatchThePlainLoops) {
  const Trial& trial = GetParam();
  Session session;
  build(session.state, trial, 11);
  Network& network = session.state.network;
  for (Vectors vectors : vector_sets()) {
    SCOPED_TRACE(vectors_name(vectors));
    PrototypeTiles tiles(vectors);
    tiles.sync(network.middle_layer());
    FastRecall fast;
    fast.prepare(network, tiles);
    WideInput input;
    std::vector<float> distances(static_cast<std::size_t>(trial.middle));
    for (std::int64_t p = 0; p < trial.patterns; ++p) {
      SCOPED_TRACE("pattern " + std::to_string(p + 1));
      select_pattern(network, TRAINING_SET, p + 1);
      present_pattern(network, TRAINING_SET);
      input.assign(network.first_layer().values.data(), trial.inputs);
      compute_distances(network);
      tiles.distances(input, distances.data());
      expect_same_bits(network.middle_layer().values, distances, "distances");
      int winner = 0;
      for (int m = 1; m < trial.middle; ++m) {
        if (distances[m] < distances[winner]) winner = m;
      }
      // A search started from any unit ends at the same winner.
      for (int hint : {0, trial.middle - 1, trial.middle / 2, winner})
        EXPECT_EQ(tiles.nearest(input, hint), winner) << "hint " << hint;
      for (int hint : {0, trial.middle - 1}) {
        const float* row = network.first_layer().values.data();
        fast.recall(&row, &hint, 1);
        const float* outputs = fast.outputs(0);
        recall(network);
        expect_same_bits(network.last_layer().values,
                         std::vector<float>(outputs, outputs + trial.outputs), "outputs");
      }
    }
  }
}

// Every kernel, on several threads and on one (where a small middle layer
// is evaluated by its own kernels).
TEST_P(FastPath, TrainingAndEvaluationMatchThePlainLoops) {
  const Trial& trial = GetParam();
  Session plain_session;
  State& plain = plain_session.state;
  build(plain, trial, 5);
  plain.engine.fast = false;
  std::vector<std::unique_ptr<Session>> fast_sessions;
  for (Vectors vectors : vector_sets()) {
    // The exact kernel alone and the bounds first whatever the layer's size,
    // on several threads; the engine's choice on one thread.
    // The small layers' kernels wherever they take the layer, on one
    // thread and on several.
    struct Variant {
      double bounded_terms;
      int threads;
      int small_layers;
    };
    for (const Variant& variant :
         {Variant{std::numeric_limits<double>::infinity(), 3, -1}, Variant{0.0, 3, -1},
          Variant{Engine{}.bounded_terms, 1, -1}, Variant{Engine{}.bounded_terms, 1, 1},
          Variant{Engine{}.bounded_terms, 3, 1}}) {
      fast_sessions.push_back(std::make_unique<Session>());
      State& fast = fast_sessions.back()->state;
      build(fast, trial, 5);
      fast.engine.workspace = std::make_shared<FastWorkspace>(vectors);
      fast.engine.threads = variant.threads;
      fast.engine.terms_per_thread = variant.threads > 1 ? 0 : Engine{}.terms_per_thread;
      fast.engine.bounded_terms = variant.bounded_terms;
      fast.engine.small_layers = variant.small_layers;
    }
  }
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass + 1));
    train_pass(plain);
    for (auto& fast : fast_sessions) {
      train_pass(fast->state);
      expect_same_state(plain, fast->state);
    }
    evaluate_set(plain, TEST_SET, false);
    for (auto& fast : fast_sessions) {
      evaluate_set(fast->state, TEST_SET, false);
      expect_same_state(plain, fast->state);
    }
  }
}

// Middle layers that the small layers' kernels learn and evaluate: every
// size of the last block of units (1 to 16), both sides of a whole block, of
// the largest layer they evaluate and of their learning in blocks (128),
// layers of two to four such blocks; 1 to 17 outputs (blocks of
// 8, 4, 2 and 1); as few rows as a part of a group and more than are handed to a kernel at once;
// and inputs of any number.
std::vector<Trial> small_trials() {
  std::vector<Trial> all;
  const Data kinds[] = {Data::kUniform, Data::kClustered, Data::kFarApart, Data::kCoarse,
                        Data::kNonFinite};
  const int inputs_list[] = {1, 2, 3, 5, 8, 13, 64, 65, 100};
  const int patterns_list[] = {1, 3, 7, 20, 300};
  std::vector<int> middles;
  for (int middle = 1; middle <= 17; ++middle)
    middles.push_back(middle);
  for (int middle : {31, 32, 33, 64, 65, 127, 128, 129, 200, 257, 385})
    middles.push_back(middle);
  int n = 0;
  for (int middle : middles) {
    for (Data data : kinds) {
      if (data == Data::kNonFinite && middle < 3) continue;
      char type = n % 2 == 0 ? 'c' : 'g';
      all.push_back({inputs_list[n % 9], middle, 1 + n % 17, patterns_list[n % 5], data, type});
      ++n;
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(RandomNetworks, FastPath, ::testing::ValuesIn(trials()),
                         [](const auto& info) { return trial_name(info.param); });
INSTANTIATE_TEST_SUITE_P(SmallLayers, FastPath, ::testing::ValuesIn(small_trials()),
                         [](const auto& info) { return trial_name(info.param); });

TEST(FastPathRuns, StatusLinesMatchOnEveryThreadCount) {
  const Trial trial{12, 40, 3, 150, Data::kClustered, 'c'};
  std::string expected;
  for (int threads : {-1, 1, 2, 7}) {
    Session session;
    build(session.state, trial, 9);
    session.state.engine.fast = threads >= 0;
    session.state.engine.threads = threads;
    session.state.engine.terms_per_thread = 0;
    run_training(session.state, 12, 4);
    std::string output = session.terminal.output;
    if (threads < 0) {
      expected = output;
      EXPECT_NE(expected.find("running . . ."), std::string::npos);
    } else {
      EXPECT_EQ(output, expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace qnet::testing

namespace qnet::testing {
namespace {

// The output values of the fast path's recall of the network's input values.
std::vector<float> fast_outputs(const Network& network) {
  PrototypeTiles tiles;
  tiles.sync(network.middle_layer());
  FastRecall fast;
  fast.prepare(network, tiles);
  const float* row = network.first_layer().values.data();
  const int hint = 0;
  fast.recall(&row, &hint, 1);
  return std::vector<float>(fast.outputs(0), fast.outputs(0) + network.last_layer().unit_count);
}

// Ctrl-C before an evaluation stops it where the plain loop stops, with the
// counts and the network as that leaves them, on every path: the small
// layers' kernels on one thread and on several, and the tiles.
TEST(FastPathRuns, CtrlCStopsAnEvaluationAsThePlainLoopDoes) {
  const Trial trial{8, 16, 3, 300, Data::kClustered, 'c'};
  Session plain_session;
  State& plain = plain_session.state;
  build(plain, trial, 3);
  plain.engine.fast = false;
  // A whole evaluation first leaves the set's last pattern in the network.
  train_pass(plain);
  evaluate_set(plain, TEST_SET, false);
  raise_interrupt_for_test();
  EXPECT_THROW(evaluate_set(plain, TEST_SET, false), Interrupted);
  clear_interrupt();
  struct Variant {
    const char* what;
    int threads;
    int small_layers;
  };
  for (const Variant& variant : {Variant{"small, one thread", 1, 1},
                                 Variant{"small, threads", 3, 1}, Variant{"tiles", 3, 0}}) {
    SCOPED_TRACE(variant.what);
    Session session;
    State& fast = session.state;
    build(fast, trial, 3);
    fast.engine.threads = variant.threads;
    fast.engine.terms_per_thread = 0;
    fast.engine.small_layers = variant.small_layers;
    train_pass(fast);
    evaluate_set(fast, TEST_SET, false);
    raise_interrupt_for_test();
    EXPECT_THROW(evaluate_set(fast, TEST_SET, false), Interrupted);
    clear_interrupt();
    expect_same_state(plain, fast);
  }
}

// Products too small for a float leave an output sum at -0.0; a later unit's
// zero term of a positive weight turns it into +0.0, which shows as " 0.000"
// where -0.0 would show as "-0.000".
TEST(FastPathRuns, OutputSumsKeepTheSignOfZero) {
  const float tiny = -std::numeric_limits<float>::denorm_min();
  Session session;
  Network& network = session.state.network;
  make_layer(network, 1);
  make_layer(network, 4);
  make_layer(network, 2);
  Layer& middle = network.middle_layer();
  for (int m = 0; m < 4; ++m)
    middle.unit_weights(m)[0] = float(m) * 0.1f;
  Layer& output = network.last_layer();
  // Output 1 ends at +0.0 through unit 4's weight; output 2 stays at -0.0.
  const float first[] = {tiny, tiny, tiny, 0.5f};
  const float second[] = {tiny, tiny, tiny, -0.5f};
  std::copy(first, first + 4, output.unit_weights(0));
  std::copy(second, second + 4, output.unit_weights(1));
  network.first_layer().values[0] = 0.05f;
  const std::vector<float> outputs = fast_outputs(network);
  recall(network);
  EXPECT_FALSE(std::signbit(output.values[0]));
  EXPECT_TRUE(std::signbit(output.values[1]));
  EXPECT_EQ(std::signbit(outputs[0]), std::signbit(output.values[0]));
  EXPECT_EQ(std::signbit(outputs[1]), std::signbit(output.values[1]));
  // The same through the evaluation of a small layer on one thread.
  network.first_layer().rows[TRAINING_SET].append()[0] = 0.05f;
  network.last_layer().rows[TRAINING_SET].append();
  session.state.set_stats.at(TOL, TRAINING_SET).pattern_count = 1;
  session.state.set_stats.at(MAX, TRAINING_SET).pattern_count = 1;
  std::fill(output.values.begin(), output.values.end(), 1.0f);
  evaluate_set(session.state, TRAINING_SET, false);
  EXPECT_FALSE(std::signbit(output.values[0]));
  EXPECT_TRUE(std::signbit(output.values[1]));
}

// The same over a layer too large for the plain sum over every unit, where
// only the picks' terms are added and the zeros between and after them are
// accounted for: each output's sum ends at -0.0 unless a weight that is not
// negative meets a sum of -0.0.
TEST(FastPathRuns, SparseOutputSumsKeepTheSignOfZero) {
  constexpr int kUnits = 20;
  const float tiny = -std::numeric_limits<float>::denorm_min();
  // The picks, apart from each other: units 3, 7 and 12.
  const int picks[] = {3, 7, 12};
  struct Output {
    const char* what;
    std::vector<std::pair<int, float>> weights;  // over -1.0 everywhere, tiny at the picks
    bool negative;
  };
  const Output kOutputs[] = {
      {"only negative weights", {}, true},
      {"a positive weight between the picks", {{8, 0.5f}, {12, -0.0f}}, false},
      {"a weight of +0.0 between the picks", {{8, 0.0f}, {12, -0.0f}}, false},
      {"a negative zero between the picks", {{8, -0.0f}, {12, -0.0f}}, true},
      {"a positive weight after the picks", {{15, 0.5f}}, false},
      {"a weight of +0.0 after the picks", {{19, 0.0f}}, false},
      {"a positive weight before the picks", {{1, 0.5f}}, true},
  };
  const int outputs = int(std::size(kOutputs));
  Session session;
  Network& network = session.state.network;
  make_layer(network, 1);
  make_layer(network, kUnits);
  make_layer(network, outputs);
  Layer& middle = network.middle_layer();
  for (int m = 0; m < kUnits; ++m)
    middle.unit_weights(m)[0] = 10.0f + float(m);
  for (int k = 0; k < kPicks; ++k)
    middle.unit_weights(picks[k])[0] = 0.1f * float(k);
  Layer& output = network.last_layer();
  for (int o = 0; o < outputs; ++o) {
    float* weights = output.unit_weights(o);
    std::fill(weights, weights + kUnits, -1.0f);
    for (int pick : picks)
      weights[pick] = tiny;
    for (auto [unit, weight] : kOutputs[o].weights)
      weights[unit] = weight;
  }
  network.first_layer().values[0] = 0.05f;
  const std::vector<float> fast = fast_outputs(network);
  recall(network);
  for (int o = 0; o < outputs; ++o) {
    SCOPED_TRACE(kOutputs[o].what);
    EXPECT_EQ(output.values[o], 0.0f);
    EXPECT_EQ(std::signbit(output.values[o]), kOutputs[o].negative);
    EXPECT_EQ(std::signbit(fast[o]), kOutputs[o].negative);
  }
}

}  // namespace
}  // namespace qnet::testing

namespace qnet::testing {
namespace {

// Unit 0 wins whenever its distance is NaN: the scan starts from it and no
// comparison with NaN replaces it. Here its NaN comes only with the last
// input, after every unit but the hinted one has passed the best distance, so
// a search that gives up on unit 0 early picks the hinted unit instead.
TEST(FastPathRuns, UnitZeroWinsWithANanDistanceFoundLate) {
  struct Shape {
    int inputs;
    int middle;
  };
  for (Shape shape : {Shape{17, 33}, Shape{17, 65}, Shape{33, 97}, Shape{64, 300}, Shape{9, 5}}) {
    SCOPED_TRACE(std::to_string(shape.inputs) + " inputs, " + std::to_string(shape.middle));
    Session session;
    Network& network = session.state.network;
    make_layer(network, shape.inputs);
    make_layer(network, shape.middle);
    make_layer(network, 2);
    Layer& middle = network.middle_layer();
    for (int m = 0; m < shape.middle - 1; ++m)
      std::fill(middle.unit_weights(m), middle.unit_weights(m) + shape.inputs, 1.0e3f);
    middle.unit_weights(0)[shape.inputs - 1] = processor_nan();
    WideInput input;
    const std::vector<float> zeros(static_cast<std::size_t>(shape.inputs), 0.0f);
    input.assign(zeros.data(), shape.inputs);
    for (Vectors vectors : vector_sets()) {
      SCOPED_TRACE(vectors_name(vectors));
      PrototypeTiles tiles(vectors);
      tiles.sync(middle);
      for (int hint : {shape.middle - 1, shape.middle / 2, 0}) {
        EXPECT_EQ(tiles.nearest(input, hint), 0) << "hint " << hint;
        // Recall then picks unit 1 three times.
        Candidate candidates[3];
        ASSERT_EQ(tiles.nearest_three(input, hint, candidates), 1) << "hint " << hint;
        EXPECT_EQ(candidates[0].unit, 0);
      }
    }
  }
}

// The same through learning. Pattern 1 lies at unit 33 (its winner, and so
// its hint); pattern 2 is that far at its last input that every distance
// overflows, so unit 1 wins it by being first: a lower rate of 2 overshoots
// its last weight to infinity, and the next pass to NaN. From pass 3 on
// pattern 1 belongs to unit 1.
TEST(FastPathRuns, AWeightTurnedNanLateKeepsWinning) {
  Session plain_session;
  Session fast_session;
  Session bounded_session;
  bounded_session.state.engine.bounded_terms = 0;
  for (State* state : {&plain_session.state, &fast_session.state, &bounded_session.state}) {
    Network& network = state->network;
    make_layer(network, 17);
    make_layer(network, 33);
    make_layer(network, 2);
    Layer& middle = network.middle_layer();
    for (int m = 0; m < 32; ++m)
      std::fill(middle.unit_weights(m), middle.unit_weights(m) + 17, 1.0e3f);
    network.first_layer().rows[TRAINING_SET].append();
    network.first_layer().rows[TRAINING_SET].append()[16] = 3.0e38f;
    network.last_layer().rows[TRAINING_SET].append()[0] = 1.0f;
    network.last_layer().rows[TRAINING_SET].append()[1] = 1.0f;
    state->set_stats.at(TOL, TRAINING_SET).pattern_count = 2;
    state->set_stats.at(MAX, TRAINING_SET).pattern_count = 2;
    state->settings.lower_eta = 2.0f;
  }
  plain_session.state.engine.fast = false;
  for (int pass = 0; pass < 4; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass + 1));
    train_pass(plain_session.state);
    train_pass(fast_session.state);
    expect_same_state(plain_session.state, fast_session.state);
    train_pass(bounded_session.state);
    expect_same_state(plain_session.state, bounded_session.state);
  }
  EXPECT_TRUE(std::isnan(plain_session.state.network.middle_layer().unit_weights(0)[16]));
}

}  // namespace
}  // namespace qnet::testing

namespace qnet::testing {
namespace {

// Every build carries every kernel, whatever the processor it is built on.
// Training patterns crowded around the first unit, which then wins pattern
// after pattern, moving many times within a block.
void crowd_around_the_first_unit(State& state, std::int64_t count) {
  Generator generator(7);
  Network& network = state.network;
  const int inputs = network.first_layer().unit_count;
  const float* unit = network.middle_layer().unit_weights(0);
  for (std::int64_t p = 0; p < count; ++p) {
    float* input = network.first_layer().rows[TRAINING_SET].row(static_cast<std::size_t>(p));
    for (int i = 0; i < inputs; ++i)
      input[i] = unit[i] + 0.001f * generator.uniform();
  }
}

// The approximate panels as the fast path keeps them hold the layer's
// weights: the distances they give are those of panels made anew.
void expect_panels_hold_the_layer(State& state, Vectors vectors) {
  const Layer& middle = state.network.middle_layer();
  ApproximatePanels fresh(vectors);
  fresh.sync(middle);
  const ApproximatePanels& kept = state.engine.workspace->panels;
  ASSERT_EQ(kept.padded_units(), fresh.padded_units());
  const float* rows[2] = {input_row(state.network, TRAINING_SET, 0),
                          input_row(state.network, TEST_SET, 0)};
  const std::size_t stride = static_cast<std::size_t>(fresh.padded_units());
  std::vector<float> expected(2 * stride);
  std::vector<float> found(2 * stride);
  fresh.distances(rows, 2, expected.data(), stride);
  kept.distances(rows, 2, found.data(), stride);
  for (int unit = 0; unit < middle.unit_count; ++unit) {
    for (int r = 0; r < 2; ++r) {
      const std::size_t at = r * stride + static_cast<std::size_t>(unit);
      ASSERT_EQ(std::memcmp(&expected[at], &found[at], sizeof(float)), 0) << "unit " << unit;
    }
  }
}

// A fast session on `threads` threads, the bounds and threads forced on
// every layer.
void make_threaded(State& state, Vectors vectors, int threads) {
  state.engine.workspace = std::make_shared<FastWorkspace>(vectors);
  state.engine.threads = threads;
  state.engine.terms_per_thread = 0;
  state.engine.bounded_terms = 0;
}

// Learning on threads, workers computing the next block's approximate
// distances while the learner takes this one: on 1, 2, 3 and 7 threads the
// plain pass's weights and outputs, bit for bit, and the panels as the layer
// stands after each pass. Sets shorter than a block, of a block, one either
// side of it and of several blocks; a unit moved many times in each block.
TEST(FastPathLearning, EveryThreadCountLearnsAsThePlainPass) {
  struct Case {
    Trial trial;
    bool one_winner;
  };
  const Case cases[] = {
      {{33, 40, 3, 1, Data::kUniform, 'c'}, false},
      {{40, 97, 2, 31, Data::kClustered, 'g'}, false},
      {{64, 300, 7, 32, Data::kCoarse, 'c'}, false},
      {{32, 65, 1, 33, Data::kNonFinite, 'g'}, false},
      {{17, 128, 4, 161, Data::kFarApart, 'c'}, false},
      {{48, 64, 3, 100, Data::kClustered, 'c'}, true},
      {{784, 33, 10, 70, Data::kUniform, 'c'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trial_name(c.trial) + (c.one_winner ? ", one winner" : ""));
    Session plain_session;
    State& plain = plain_session.state;
    build(plain, c.trial, 9);
    if (c.one_winner) crowd_around_the_first_unit(plain, c.trial.patterns);
    plain.engine.fast = false;
    // On threads, the learner computes the parts no worker has taken from the
    // weights as they stand, or leaves every part to the workers.
    struct Fast {
      std::unique_ptr<Session> session;
      Vectors vectors;
      int threads;
      bool learner_takes_parts;
    };
    std::vector<Fast> fast_sessions;
    for (Vectors vectors : vector_sets()) {
      for (int threads : {1, 2, 3, 7}) {
        for (bool takes : {true, false}) {
          if (threads == 1 && !takes) continue;
          fast_sessions.push_back({std::make_unique<Session>(), vectors, threads, takes});
          State& fast = fast_sessions.back().session->state;
          build(fast, c.trial, 9);
          if (c.one_winner) crowd_around_the_first_unit(fast, c.trial.patterns);
          make_threaded(fast, vectors, threads);
          fast.engine.workspace->ahead.learner_takes_parts = takes;
        }
      }
    }
    for (int pass = 0; pass < 3; ++pass) {
      train_pass(plain);
      evaluate_set(plain, TEST_SET, false);
      for (Fast& f : fast_sessions) {
        SCOPED_TRACE(std::string(vectors_name(f.vectors)) + ", " + std::to_string(f.threads) +
                     " threads" + (f.learner_takes_parts ? "" : ", every part a worker's") +
                     ", pass " + std::to_string(pass + 1));
        State& fast = f.session->state;
        // The learning alone, so that no evaluation brings the panels up to date.
        fast_train_patterns(fast);
        expect_panels_hold_the_layer(fast, f.vectors);
        evaluate_set(fast, TRAINING_SET, false);
        ++fast.network.pass_count;
        evaluate_set(fast, TEST_SET, false);
        expect_same_state(plain, fast);
      }
    }
  }
}

// Ctrl-C in the middle of a pass on threads, wherever it strikes, leaves the
// weights of the plain pass stopped at the same pattern, and the panels as
// the layer stands.
TEST(FastPathLearning, CtrlCInThePassLeavesThePlainPassesWeights) {
  const Trial trial{64, 300, 5, 3000, Data::kClustered, 'c'};
  const Vectors vectors = vector_sets().back();
  double pass_seconds = 0;
  int stopped_inside = 0;
  for (int attempt = 0; attempt < 40 && stopped_inside < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Session fast_session;
    State& fast = fast_session.state;
    build(fast, trial, 3);
    make_threaded(fast, vectors, 3);
    // The first attempt runs whole and gives the pass's length; the others
    // strike at points spread over it.
    const auto delay = std::chrono::duration<double>(pass_seconds * (attempt % 8 + 0.5) / 8);
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    {
      std::thread striker;
      if (attempt > 0) {
        striker = std::thread([delay] {
          std::this_thread::sleep_for(delay);
          raise_interrupt_for_test();
        });
      }
      try {
        fast_train_patterns(fast);
      } catch (const Interrupted&) {
        stopped = true;
      }
      if (striker.joinable()) striker.join();
    }
    if (attempt == 0) {
      pass_seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    clear_interrupt();
    const std::int64_t learned =
        stopped ? fast.network.first_layer().cursor[TRAINING_SET] + 1 : trial.patterns;
    if (learned > 0 && learned < trial.patterns) ++stopped_inside;
    Session plain_session;
    State& plain = plain_session.state;
    build(plain, trial, 3);
    select_first_pattern(plain.network, TRAINING_SET);
    for (std::int64_t p = 0; p < learned; ++p) {
      select_next_pattern(plain.network, TRAINING_SET);
      present_pattern(plain.network, TRAINING_SET);
      update_winner(plain);
      update_outputs(plain);
    }
    // The values too: the pattern last presented, its winner's mark.
    for (std::size_t l = 0; l < plain.network.layers.size(); ++l) {
      expect_same_bits(plain.network.layers[l].weights, fast.network.layers[l].weights, "weights");
      expect_same_bits(plain.network.layers[l].values, fast.network.layers[l].values, "values");
    }
    expect_panels_hold_the_layer(fast, vectors);
  }
  EXPECT_GT(stopped_inside, 0);
}

TEST(FastPathKernels, EveryInstructionSetIsBuilt) {
#if defined(__x86_64__)
  EXPECT_EQ(tile_kernels::kAvx2.width, 4);
  EXPECT_EQ(tile_kernels::kAvx512.width, 8);
  EXPECT_EQ(approximate_kernels::kAvx2.panel_units, 16);
  EXPECT_EQ(approximate_kernels::kAvx512.panel_units, 32);
#endif
  EXPECT_EQ(tile_kernels::kPortable.width, 2);
  EXPECT_EQ(approximate_kernels::kPortable.panel_units, 8);
#if defined(__x86_64__)
  EXPECT_EQ(small_kernels::kAvx2.width, 4);
  EXPECT_EQ(small_kernels::kAvx512.width, 8);
#endif
  EXPECT_EQ(small_kernels::kPortable.width, 2);
}

// FastWorkspace hands one request to every family: they must settle on the same set.
TEST(FastPathKernels, EveryFamilyChoosesTheSameSet) {
  for (Vectors requested : {Vectors::kPortable, Vectors::kAvx2, Vectors::kAvx512, Vectors::kBest}) {
    SCOPED_TRACE(vectors_name(requested));
    EXPECT_EQ(ApproximatePanels::chosen(requested), PrototypeTiles::chosen(requested));
    EXPECT_EQ(SmallLayer::chosen(requested), PrototypeTiles::chosen(requested));
  }
}

}  // namespace
}  // namespace qnet::testing

namespace qnet::testing {
namespace {

// QNET_ENGINE and QNET_THREADS as start-up reads them; processors stands for
// the affinity mask's count.
TEST(FastPathEngine, TheEnvironmentChoosesTheEngineAndItsThreads) {
  struct Case {
    const char* engine;
    const char* threads;
    int processors;
    bool fast;
    int expected_threads;
  };
  const Case cases[] = {
      {nullptr, nullptr, 6, true, 6},    {"reference", nullptr, 6, false, 6},
      {"fast", "1", 6, true, 1},         {nullptr, "12", 2, true, 12},
      {nullptr, "0", 4, true, 4},        {nullptr, "-3", 4, true, 4},
      {nullptr, "2x", 4, true, 4},       {nullptr, "", 4, true, 4},
      {nullptr, "99999", 4, true, 1024}, {nullptr, nullptr, 0, true, 1},
  };
  for (const Case& c : cases) {
    Engine engine;
    configure_engine(engine, c.engine, c.threads, c.processors);
    EXPECT_EQ(engine.fast, c.fast) << (c.engine ? c.engine : "(none)");
    EXPECT_EQ(engine.threads, c.expected_threads) << (c.threads ? c.threads : "(none)");
  }
}

// The engine's choice at the shapes where a plain threshold lost and on both
// sides of each switch: the small layers' kernels evaluate while their cost
// in units and inputs stays under the tiles', on threads only from much
// work; learning takes the bounds from 4,000 terms or 64 inputs, else the
// small kernels, but for many units over very few inputs, and threads only
// over wide inputs, many units and many terms; over wide inputs
// the bounds start at half the terms. A threshold of 0 still forces threads or
// bounds, and the small kernels can be forced on or off, as the tests above
// use them.
TEST(FastPathEngine, TheChoiceFollowsTheMeasuredCosts) {
  struct Case {
    int inputs;
    int units;
    std::int64_t patterns;
    EngineWork work;
    double bounded_terms;
    double terms_per_thread;
    int small_layers;
    EngineChoice expected;
  };
  const double terms = Engine{}.bounded_terms;
  const double per_thread = Engine{}.terms_per_thread;
  const double off = std::numeric_limits<double>::infinity();
  const EngineWork evaluation = EngineWork::evaluation;
  const EngineWork learning = EngineWork::learning;
  const EngineWork values = EngineWork::values;
  const Case cases[] = {
      // The small kernels' threads: from 2 M of their cost a thread.
      {64, 4, 1000, evaluation, terms, per_thread, -1, {1, true, true}},
      {64, 4, 10000, evaluation, terms, per_thread, -1, {2, true, true}},
      {64, 4, 100000, evaluation, terms, per_thread, -1, {10, true, true}},
      {16, 16, 1000, evaluation, terms, per_thread, -1, {1, false, true}},
      {16, 16, 3000, evaluation, terms, per_thread, -1, {1, false, true}},
      {16, 16, 10000, evaluation, terms, per_thread, -1, {3, false, true}},
      {64, 16, 10000, evaluation, terms, per_thread, -1, {6, true, true}},
      {64, 4, 10000, evaluation, terms, 0, -1, {10, true, true}},
      {65, 4, 10000, evaluation, terms, per_thread, -1, {2, true, true}},
      {64, 2, 10000, evaluation, terms, per_thread, -1, {1, false, true}},
      {2, 4, 10000, evaluation, terms, per_thread, -1, {1, false, true}},
      // Listings and outputs take the tiles, on threads from 1 M terms'
      // worth, a pattern at least the search's fixed steps.
      {64, 4, 10000, values, terms, per_thread, -1, {10, true, false}},
      // The switch to the tiles, by units and inputs.
      {8, 64, 10000, evaluation, terms, per_thread, -1, {8, false, true}},
      {64, 41, 1000, evaluation, terms, per_thread, -1, {1, true, true}},
      {64, 42, 1000, evaluation, terms, per_thread, -1, {3, true, false}},
      {784, 16, 1000, evaluation, terms, per_thread, -1, {10, true, false}},
      {784, 16, 10000, evaluation, terms, per_thread, -1, {10, true, true}},
      {128, 16, 1000, evaluation, terms, per_thread, -1, {1, true, true}},
      {129, 16, 1000, evaluation, terms, per_thread, -1, {5, true, false}},
      {784, 17, 1000, evaluation, terms, per_thread, -1, {10, true, false}},
      {32, 93, 1000, evaluation, terms, per_thread, -1, {2, true, true}},
      {32, 94, 1000, evaluation, terms, per_thread, -1, {3, true, false}},
      {16, 88, 1000, evaluation, terms, per_thread, -1, {1, false, true}},
      {16, 128, 1000, evaluation, terms, per_thread, -1, {2, true, true}},
      {16, 129, 1000, evaluation, terms, per_thread, -1, {3, true, false}},
      // The bounds over the tiles: from 2,048 terms below 32 inputs, from
      // 512 up to 64, from 256 over more.
      {16, 127, 1000, evaluation, terms, per_thread, 0, {3, false, false}},
      {16, 128, 1000, evaluation, terms, per_thread, 0, {3, true, false}},
      {32, 15, 1000, values, terms, per_thread, -1, {2, false, false}},
      {32, 16, 1000, values, terms, per_thread, -1, {2, true, false}},
      {64, 3, 1000, values, terms, per_thread, -1, {3, false, false}},
      {2, 128, 1000, evaluation, terms, per_thread, -1, {1, false, true}},
      {2, 129, 1000, evaluation, terms, per_thread, -1, {2, false, false}},
      {2, 129, 10000, evaluation, terms, per_thread, -1, {10, false, false}},
      {64, 64, 1000, evaluation, terms, per_thread, 1, {2, true, true}},
      {16, 16, 1000, evaluation, terms, per_thread, 0, {2, false, false}},
      // Learning.
      {8, 64, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {16, 40, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {2, 400, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {2, 401, 10000, learning, terms, per_thread, -1, {1, false, false}},
      {2, 1000, 10000, learning, terms, per_thread, -1, {1, false, false}},
      {8, 128, 10000, learning, terms, per_thread, -1, {1, false, true}},
      // The bounds in learning: from 2,048 terms below 40 inputs, from
      // 1,024 up to 64, from 2 units over more.
      {3, 1000, 10000, learning, terms, per_thread, -1, {1, false, false}},
      {4, 511, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {4, 512, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {16, 127, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {16, 128, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {32, 16, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {39, 52, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {40, 26, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {48, 21, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {48, 22, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {63, 16, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {64, 16, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {64, 1, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {64, 2, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {784, 1, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {784, 1, 10000, learning, 0, per_thread, -1, {1, true, false}},
      {128, 16, 10000, learning, terms, per_thread, 1, {1, true, true}},
      {16, 16, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {16, 16, 10000, learning, terms, per_thread, 0, {1, false, false}},
      {32, 4, 10000, learning, terms, per_thread, -1, {1, false, true}},
      {784, 4, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {784, 4, 10000, learning, off, per_thread, -1, {1, false, true}},
      {8, 8, 10000, learning, 0, per_thread, -1, {1, true, false}},
      // Learning spreads over the threads from 32 inputs, 512 units and
      // 256 M terms a pass, a worker for every 128 K terms of a block of 32
      // patterns.
      {784, 1000, 10000, learning, terms, per_thread, -1, {10, true, false}},
      {64, 1000, 10000, learning, terms, per_thread, -1, {10, true, false}},
      {32, 1000, 10000, learning, terms, per_thread, -1, {8, true, false}},
      {16, 1000, 100000, learning, terms, per_thread, -1, {1, true, false}},
      {64, 1000, 1000, learning, terms, per_thread, -1, {1, true, false}},
      {784, 511, 10000, learning, terms, per_thread, -1, {1, true, false}},
      {784, 512, 10000, learning, terms, per_thread, -1, {10, true, false}},
      {784, 64, 100000, learning, terms, per_thread, -1, {1, true, false}},
      {8, 8, 10000, learning, 0, 0, -1, {10, true, false}},
  };
  for (const Case& c : cases) {
    Network network;
    for (int size : {c.inputs, c.units, 3})
      make_layer(network, size);
    Engine engine;
    engine.threads = 10;
    engine.bounded_terms = c.bounded_terms;
    engine.terms_per_thread = c.terms_per_thread;
    engine.small_layers = c.small_layers;
    const EngineChoice choice = choose_engine(engine, network, c.patterns, c.work);
    const std::string name = std::to_string(c.inputs) + "-" + std::to_string(c.units) + ", " +
                             std::to_string(c.patterns) + " patterns, work " +
                             std::to_string(static_cast<int>(c.work));
    EXPECT_EQ(choice.threads, c.expected.threads) << name;
    EXPECT_EQ(choice.bounded, c.expected.bounded) << name;
    EXPECT_EQ(choice.small_layer, c.expected.small_layer) << name;
  }
}

}  // namespace
}  // namespace qnet::testing
