// The start on the training patterns: which patterns become prototypes, and
// what the network answers before any training.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "library/qnet.h"
#include "support/disk_files.h"

namespace qnet::testing {
namespace {

// Checks that a network started on its training patterns holds copies of chosen patterns as
// middle-layer weights and their classes or targets as output weights. Most tests build a fixed
// random set, run it through one helper that sets up a session, and trace the weights back to
// patterns by exact comparison. Others work the expected answers out again in double precision,
// save and restore the start, and check the refusal of too many units and the suggested unit
// count.
constexpr int kInputs = 3;

// Patterns of three classes, 60, 30 and 10 of them, in a mixed order; the
// inputs of each are distinct.
struct Set {
  std::vector<float> inputs;
  std::vector<int> classes;
};

// The last digit of p picks the class: 0 gives class 3, 1 to 3 class 2, and 4 to 9 class 1, so the
// classes are mixed through the set. Each pattern is noise in [-1, 1) with 1 added to the input at
// index group - 1.
Set uneven_classes() {
  Set set;
  // The fixed start value makes the set the same in each run; the unsigned arithmetic of the
  // generator wraps, which is well defined.
  unsigned state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return float(double(state >> 8) / double(1u << 23) - 1.0);
  };
  for (int p = 0; p < 100; ++p) {
    const int group = p % 10 == 0 ? 3 : p % 10 <= 3 ? 2 : 1;
    for (int i = 0; i < kInputs; ++i)
      set.inputs.push_back(next() + (i + 1 == group ? 1.0f : 0.0f));
    set.classes.push_back(group);
  }
  return set;
}

// The network is made before the training set is given, because rows and class numbers are checked
// against its layer sizes. No pass is trained, so the weights seen by the callers are those of the
// start itself.
Session started(const Set& set, int middle, std::uint64_t seed) {
  Session session;
  session.set_problem(Problem::kClassification);
  session.make_network(kInputs, middle, 3);
  session.set_training_classes(set.inputs, set.classes);
  session.start_on_patterns(seed);
  return session;
}

// The pattern whose inputs a prototype copies; -1 for none.
int pattern_of(const Set& set, const float* prototype) {
  // The comparison is exact, without a tolerance, so a prototype must be an unchanged copy of a
  // pattern's inputs to be found.
  for (std::size_t p = 0; p < set.classes.size(); ++p) {
    if (std::equal(prototype, prototype + kInputs, set.inputs.data() + p * kInputs)) {
      return static_cast<int>(p);
    }
  }
  return -1;
}

TEST(StartOnPatterns, CopiesDistinctPatternsByClassInProportion) {
  const Set set = uneven_classes();
  struct Case {
    int middle;
    std::map<int, int> per_class;
  };
  // 4 units: 2.4, 1.2 and 0.4 by share, and one for each class.
  for (const Case& c : {Case{10, {{1, 6}, {2, 3}, {3, 1}}}, Case{4, {{1, 2}, {2, 1}, {3, 1}}},
                        Case{2, {{1, 1}, {2, 1}}}, Case{100, {{1, 60}, {2, 30}, {3, 10}}}}) {
    Session session = started(set, c.middle, 7);
    // A unit's weights lie together, one for each unit of the layer below and then its bias. With
    // 4 middle units an output takes 5 values, so the bias of the second output is at 1 * 5 + 4 =
    // 9.
    const std::span<const float> middle = session.weights(2);
    const std::span<const float> output = session.weights(3);
    const int per_middle = kInputs + 1;
    const int per_output = c.middle + 1;
    std::map<int, int> per_class;
    std::set<int> patterns;
    // Starting at -1 lets pattern 0 pass the first comparison. As the order must rise strictly, no
    // pattern can be used twice.
    int last = -1;
    for (int m = 0; m < c.middle; ++m) {
      const int p = pattern_of(set, middle.data() + m * per_middle);
      ASSERT_GE(p, 0) << "unit " << m;
      EXPECT_GT(p, last) << "prototypes in the set's order";
      last = p;
      EXPECT_EQ(middle[m * per_middle + kInputs], 0.0f) << "bias";
      patterns.insert(p);
      ++per_class[set.classes[p]];
      for (int o = 0; o < 3; ++o)
        EXPECT_EQ(output[o * per_output + m], o + 1 == set.classes[p] ? 1.0f : 0.0f);
    }
    for (int o = 0; o < 3; ++o)
      EXPECT_EQ(output[o * per_output + c.middle], 0.0f) << "bias";
    // A class without a prototype has no entry in the map, which is why the case of 2 units lists
    // only classes 1 and 2.
    EXPECT_EQ(per_class, c.per_class) << c.middle << " units";
    EXPECT_EQ(session.pass_count(), 0);
  }
}

TEST(StartOnPatterns, TheSeedAloneDecidesThePatterns) {
  const Set set = uneven_classes();
  // The weights are copied into a vector because the span looks into a session that ends with the
  // lambda.
  const auto weights = [&](std::uint64_t seed) {
    Session session = started(set, 12, seed);
    const std::span<const float> middle = session.weights(2);
    return std::vector<float>(middle.begin(), middle.end());
  };
  EXPECT_EQ(weights(1), weights(1));
  EXPECT_NE(weights(1), weights(2));
  // The generator of s and ci is untouched: random weights drawn after it
  // are those drawn without it.
  Session plain;
  // Neither session sets a seed, so both draw from the generator's initial state; a draw made by
  // the start would shift the weights that follow.
  plain.make_network(kInputs, 12, 3);
  plain.randomize_weights(0.5f);
  Session session = started(set, 12, 1);
  session.randomize_weights(0.5f);
  EXPECT_TRUE(std::ranges::equal(session.weights(2), plain.weights(2)));
}

// Before training the network answers as the distance-weighted three nearest
// prototypes vote, each by its inverse distance.
TEST(StartOnPatterns, MakesTheNetworkAThreeNearestNeighbourClassifier) {
  const Set set = uneven_classes();
  const int middle = 20;
  Session session = started(set, middle, 3);
  const std::span<const float> prototypes = session.weights(2);
  std::vector<int> prototype_class(middle);
  for (int m = 0; m < middle; ++m)
    prototype_class[m] = set.classes[pattern_of(set, prototypes.data() + m * (kInputs + 1))];
  // Queries away from the patterns, on a grid.
  std::vector<float> queries;
  // The steps of 0.5 are exact in binary, so each axis takes 9 values, 2.5 included, which makes
  // 729 queries.
  for (float x = -1.5f; x <= 2.5f; x += 0.5f)
    for (float y = -1.5f; y <= 2.5f; y += 0.5f)
      for (float z = -1.5f; z <= 2.5f; z += 0.5f)
        queries.insert(queries.end(), {x + 0.01f, y + 0.02f, z + 0.03f});
  const std::size_t count = queries.size() / kInputs;
  std::vector<float> outputs(count * 3);
  session.outputs(queries, outputs);
  int compared = 0;
  for (std::size_t q = 0; q < count; ++q) {
    std::vector<std::pair<double, int>> distances;
    for (int m = 0; m < middle; ++m) {
      double sum = 0.0;
      for (int i = 0; i < kInputs; ++i) {
        // The expected distances are worked out in double, apart from the library's own
        // single-precision arithmetic.
        const double d = double(prototypes[m * (kInputs + 1) + i]) - queries[q * kInputs + i];
        sum += d * d;
      }
      distances.emplace_back(std::sqrt(sum), m);
    }
    std::sort(distances.begin(), distances.end());
    double vote[3] = {0, 0, 0};
    double total = 0.0;
    // The total must be complete before the votes are divided by it. Distances 1, 2 and 4 have
    // inverses 1, 0.5 and 0.25, total 1.75, and so weigh about 0.571, 0.286 and 0.143; prototypes
    // of the same class add theirs up.
    for (int k = 0; k < 3; ++k)
      total += 1.0 / distances[k].first;
    for (int k = 0; k < 3; ++k)
      vote[prototype_class[distances[k].second] - 1] += 1.0 / distances[k].first / total;
    for (int o = 0; o < 3; ++o)
      EXPECT_NEAR(outputs[q * 3 + o], vote[o], 1e-5) << "query " << q;
    const int expected = int(std::max_element(vote, vote + 3) - vote) + 1;
    // This is the lead of the winning class over the next best, not the second vote itself: votes
    // 0.571, 0.286 and 0.143 give 0.285.
    const double second = *std::max_element(vote, vote + 3) -
                          std::max({expected == 1 ? 0 : vote[0], expected == 2 ? 0 : vote[1],
                                    expected == 3 ? 0 : vote[2]});
    // A vote too close to call may go either way in single precision.
    if (second < 1e-4) continue;
    ++compared;
    EXPECT_EQ(class_by_maximum(std::span<const float>(outputs).subspan(q * 3, 3)), expected);
  }
  // Keeps the skipping of close votes from emptying the test: more than 500 of the 729 queries
  // must have been compared.
  EXPECT_GT(compared, 500);
}

// A function problem's prototypes carry their targets, and the start is an
// ordinary weight file that restores.
TEST(StartOnPatterns, GivesTargetsForAFunctionAndSavesAsAWeightFile) {
  ScratchFolder folder;
  Session session;
  session.make_network(1, 3, 2);
  // There are as many patterns as middle units, so all three become prototypes whatever the seed.
  session.set_training_targets(std::vector<float>{0.0f, 1.0f, 2.0f},
                               std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  session.start_on_patterns(5);
  const std::span<const float> output = session.weights(3);
  // Targets go in by pattern but the weights lie by output unit, so the table comes out
  // transposed: the first output holds 0.1, 0.3, 0.5 and its bias 0.
  EXPECT_EQ(std::vector<float>(output.begin(), output.end()),
            (std::vector<float>{0.1f, 0.3f, 0.5f, 0.0f, 0.2f, 0.4f, 0.6f, 0.0f}));
  session.save_weights(folder.path() + "/start");
  EXPECT_EQ(read_weight_file_header(folder.path() + "/start").pass_count, 0);
  Session restored;
  restored.make_network(1, 3, 2);
  restored.restore_weights(folder.path() + "/start");
  EXPECT_TRUE(std::ranges::equal(restored.weights(2), session.weights(2)));
  EXPECT_TRUE(std::ranges::equal(restored.weights(3), session.weights(3)));
}

TEST(StartOnPatterns, RefusesMoreUnitsThanPatterns) {
  Session session;
  session.make_network(1, 4, 2);
  // With no training set yet, even the first call must throw.
  EXPECT_THROW(session.start_on_patterns(1), Error);
  session.set_training_classes(std::vector<float>{0.0f, 1.0f, 2.0f}, std::vector<int>{1, 2, 1});
  try {
    session.start_on_patterns(1);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), Error::Kind::kBadArgument);
    EXPECT_STREQ(error.what(), "more middle units (4) than training patterns (3)");
  }
}

// The expected counts fit a third of the patterns, at most 1000, raised to twice the outputs, then
// held to the number of patterns and to at least 1. For 12 patterns and 3 outputs, 4 is raised to
// 6; for 5 patterns that 6 is cut to 5.
TEST(SuggestedMiddleUnits, FollowsTheStarterFilesRule) {
  struct Case {
    std::int64_t patterns;
    int outputs;
    int units;
  };
  for (const Case& c :
       {Case{300, 3, 100}, Case{12, 3, 6}, Case{5, 3, 5}, Case{0, 2, 1}, Case{9000, 3, 1000},
        Case{90000, 600, 1200}, Case{1000, 600, 1000}, Case{3000, 600, 1200}}) {
    EXPECT_EQ(suggested_middle_units(c.patterns, c.outputs), c.units)
        << c.patterns << " patterns, " << c.outputs << " outputs";
  }
}

}  // namespace
}  // namespace qnet::testing
