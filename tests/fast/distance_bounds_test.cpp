// The bounds against the exact model's distances on data chosen to break
// them: huge and tiny values, cancellation, values that round the same way
// at every step, ties; and the units they leave against the plain scan's
// winner and recall's picks.
#include "fast/approximate/distance_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/bounded_search.h"
#include "fast/approximate/projection.h"
#include "learn/recall.h"
#include "net/build.h"
#include "platform/processors.h"
#include "support/case_names.h"

namespace qnet::testing {
namespace {

enum class Data {
  kUniform,     // in [-1, 1]
  kHuge,        // magnitudes up to 1e19: squares near the top of the float range
  kTiny,        // magnitudes down to the subnormals: squares that underflow
  kOffset,      // 1e4 plus a little: the difference cancels most digits
  kMixed,       // magnitudes from 2^-60 to 2^60 in one vector
  kRoundingUp,  // equal terms whose running sums round up at almost every step
  kCoarse,      // a few levels: exact arithmetic and many equal distances
  kDuplicates,  // units that share their weights: ties everywhere
  kCleared,     // every weight 0: every unit ties until it first learns
  kSubnormal,   // sums of subnormals, where only the absolute term bounds the error
};

struct Case {
  const char* name;
  Data data;
  int inputs;
  int units;
};

class Values {
 public:
  Values(Data data, std::uint32_t seed) : data_(data), random_(seed) {}

  float next() {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double r = unit(random_);
    switch (data_) {
      case Data::kUniform:
      case Data::kDuplicates:
      case Data::kCleared:
        return float(r);
      case Data::kHuge:
        return float(r * std::pow(10.0, 13.0 + 6.0 * std::abs(unit(random_))));
      case Data::kTiny:
        return float(r * std::pow(10.0, -45.0 + 27.0 * std::abs(unit(random_))));
      case Data::kOffset:
        return float(1.0e4 + 1.0e-2 * r);
      case Data::kMixed:
        return float(std::ldexp(r, int(60 * unit(random_))));
      case Data::kRoundingUp:
        // Differences of 1 + 2^-12 (their squares need more bits than a float
        // holds) against zero, or of a neighbour value.
        return r < 0 ? 0.0f : 1.0f + 0x1p-12f * float(1 + (r > 0.5));
      case Data::kCoarse:
        return float(int(3 * r)) * 0.5f;
      case Data::kSubnormal:
        // Multiples of 48 * 2^-80: squares of 1.125, 4.5, 10.125 or 18 times
        // 2^-149. A product rounds 4.5 down to even, the exact model's sum
        // rounds it up when the sum so far is odd: the approximation runs
        // up to a fifth below the exact distance.
        return float(int(3 * r)) * 48 * 0x1p-80f;
    }
    return 0.0f;
  }

 private:
  Data data_;
  std::mt19937 random_;
};

const Case kCases[] = {
    {"uniform", Data::kUniform, 64, 100},
    {"uniform long", Data::kUniform, 784, 40},
    {"huge", Data::kHuge, 64, 100},
    {"huge one input", Data::kHuge, 1, 50},
    {"tiny", Data::kTiny, 64, 100},
    {"tiny long", Data::kTiny, 500, 30},
    {"offset", Data::kOffset, 100, 100},
    {"mixed", Data::kMixed, 33, 100},
    {"rounding up", Data::kRoundingUp, 784, 40},
    {"rounding up long", Data::kRoundingUp, 5000, 20},
    {"coarse", Data::kCoarse, 17, 100},
    {"subnormal", Data::kSubnormal, 64, 100},
    {"subnormal long", Data::kSubnormal, 784, 40},
    {"duplicates", Data::kDuplicates, 64, 100},
    {"cleared", Data::kCleared, 64, 100},
    {"one unit", Data::kUniform, 7, 1},
    {"two units", Data::kCoarse, 7, 2},
    {"three units", Data::kDuplicates, 7, 3},
};

struct Trial {
  Network network;
  std::vector<std::vector<float>> inputs;
};

Trial make_trial(const Case& c, std::uint32_t seed, int patterns) {
  Trial setup;
  make_layer(setup.network, c.inputs);
  make_layer(setup.network, c.units);
  Values values(c.data, seed);
  Layer& middle = setup.network.middle_layer();
  for (int m = 0; m < c.units; ++m) {
    float* weights = middle.unit_weights(m);
    if (c.data == Data::kDuplicates && m % 4 != 0) {
      std::memcpy(weights, middle.unit_weights(m - m % 4), sizeof(float) * c.inputs);
      continue;
    }
    for (int i = 0; i < c.inputs; ++i)
      weights[i] = c.data == Data::kCleared ? 0.0f : values.next();
  }
  for (int p = 0; p < patterns; ++p) {
    std::vector<float> input(static_cast<std::size_t>(c.inputs));
    if (p % 7 == 3) {
      // An input equal to a unit's weights: a distance of zero.
      std::memcpy(input.data(), middle.unit_weights(p % c.units), sizeof(float) * c.inputs);
    } else {
      for (float& x : input)
        x = values.next();
    }
    setup.inputs.push_back(input);
  }
  return setup;
}

// The plain loops' distances of every unit from the input.
std::vector<float> reference_distances(Network& network, const std::vector<float>& input) {
  std::copy(input.begin(), input.end(), network.first_layer().values.begin());
  compute_distances(network);
  return network.middle_layer().values;
}

// Every instruction set this processor runs: their sums differ, their bounds must not.
std::vector<Vectors> vector_sets() {
  std::vector<Vectors> sets;
  for (Vectors vectors : kEveryVectors) {
    if (ApproximatePanels::chosen(vectors) == vectors) sets.push_back(vectors);
  }
  return sets;
}

// The approximate distances of every unit, from the panels and from the one-unit kernel.
void approximate(const Network& network, const std::vector<float>& input, Vectors vectors,
                 std::vector<float>& panels, std::vector<float>& single) {
  ApproximatePanels kernel(vectors);
  kernel.sync(network.middle_layer());
  const float* row = input.data();
  panels.assign(static_cast<std::size_t>(kernel.padded_units()), 0.0f);
  kernel.distances(&row, 1, panels.data(), panels.size());
  const Layer& middle = network.middle_layer();
  single.resize(static_cast<std::size_t>(middle.unit_count));
  for (int m = 0; m < middle.unit_count; ++m)
    kernel.unit_distances(middle.unit_weights(m), &row, 1, &single[m], 1);
}

bool same_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class DistanceBoundsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DistanceBoundsTest, ExactDistancesAreThePlainLoops) {
  const Case& c = GetParam();
  Trial setup = make_trial(c, 11, 20);
  const Layer& middle = setup.network.middle_layer();
  for (const std::vector<float>& input : setup.inputs) {
    std::vector<float> plain = reference_distances(setup.network, input);
    std::vector<const float*> weights, rows;
    for (int m = 0; m < c.units; ++m) {
      weights.push_back(middle.unit_weights(m));
      rows.push_back(input.data());
    }
    std::vector<float> exact(plain.size());
    exact_distances(weights.data(), rows.data(), c.units, c.inputs, exact.data());
    for (int m = 0; m < c.units; ++m)
      ASSERT_TRUE(same_bits(plain[m], exact[m])) << c.name << " unit " << m;
  }
}

TEST_P(DistanceBoundsTest, BoundsHoldTheExactDistance) {
  const Case& c = GetParam();
  Trial setup = make_trial(c, 12, 30);
  const DistanceBounds bounds(c.inputs);
  for (const std::vector<float>& input : setup.inputs) {
    std::vector<float> plain = reference_distances(setup.network, input);
    for (Vectors vectors : vector_sets()) {
      std::vector<float> panels, single;
      approximate(setup.network, input, vectors, panels, single);
      for (int m = 0; m < c.units; ++m) {
        for (float a : {panels[m], single[m]}) {
          if (!std::isfinite(a)) {
            // Only a distance past the float range leaves the approximation infinite.
            EXPECT_TRUE(std::isinf(plain[m])) << c.name << " unit " << m;
            continue;
          }
          // A pair is never left out at its own exact distance.
          EXPECT_LE(a, bounds.limit(double(plain[m]))) << c.name << " unit " << m;
          // Above 2^127 a bound is never used: the distance itself may be infinite.
          if (bounds.upper(a) < 0x1p127) {
            EXPECT_GE(bounds.upper(a), double(plain[m])) << c.name << " unit " << m;
          }
        }
      }
    }
  }
}

std::vector<const float*> row_pointers(const Trial& trial, std::size_t first, std::size_t count) {
  std::vector<const float*> rows;
  for (std::size_t p = first; p < first + count && p < trial.inputs.size(); ++p)
    rows.push_back(trial.inputs[p].data());
  return rows;
}

// Whether recall's picks from a row's candidates (count of them, not -1)
// are the plain scan's, units and distances.
bool gives_plain_picks(Network& network, const std::vector<float>& input,
                       const Candidate* candidates, int count) {
  std::vector<float> plain = reference_distances(network, input);
  int picked[kPicks];
  float distance[kPicks];
  pick_three(plain.data(), network.middle_layer().unit_count, picked, distance);
  if (count < 0) return false;
  float values[kPicks];
  for (int k = 0; k < count; ++k)
    values[k] = candidates[k].distance;
  int found[kPicks];
  float found_distance[kPicks];
  pick_three(values, count, found, found_distance);
  for (int i = 0; i < kPicks; ++i) {
    if (candidates[found[i]].unit != picked[i] || !same_bits(found_distance[i], distance[i])) {
      return false;
    }
  }
  return true;
}

// Recall's picks from the candidates of a block are the plain scan's, ties
// going to the earliest unit.
TEST_P(DistanceBoundsTest, BlocksGiveRecallsPlainPicks) {
  const Case& c = GetParam();
  Trial trial = make_trial(c, 13, 2 * BoundedSearch::kBlockRows + 5);
  for (Vectors vectors : vector_sets()) {
    ApproximatePanels panels(vectors);
    panels.sync(trial.network.middle_layer());
    BoundedSearch search;
    search.prepare(panels, trial.network.middle_layer(), c.units);
    for (std::size_t first = 0; first < trial.inputs.size(); first += BoundedSearch::kBlockRows) {
      std::vector<const float*> rows = row_pointers(trial, first, BoundedSearch::kBlockRows);
      search.approximate(rows.data(), int(rows.size()));
      Candidate candidates[BoundedSearch::kBlockRows * kPicks];
      int counts[BoundedSearch::kBlockRows];
      search.nearest_three(candidates, counts);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (counts[r] < 0) {
          // Only huge distances leave the bounds undecided here.
          EXPECT_EQ(c.data, Data::kHuge) << c.name;
          continue;
        }
        EXPECT_TRUE(gives_plain_picks(trial.network, trial.inputs[first + r],
                                      candidates + r * kPicks, counts[r]))
            << c.name << " row " << first + r;
      }
    }
  }
}

// The lower step of learning: the winner moves toward the input.
void move(Layer& middle, int winner, const float* input, int inputs) {
  float* weights = middle.unit_weights(winner);
  for (int i = 0; i < inputs; ++i)
    weights[i] = float(double(weights[i]) + (double(input[i]) - double(weights[i])) * 0.5);
}

// Learning in blocks, each unit that moves refreshed for the rest of its
// block, picks the plain scan's winner for every pattern.
TEST_P(DistanceBoundsTest, LearningInBlocksPicksThePlainWinners) {
  const Case& c = GetParam();
  for (Vectors vectors : vector_sets()) {
    Trial plain = make_trial(c, 14, 3 * BoundedSearch::kBlockRows + 7);
    Trial blocked = make_trial(c, 14, 3 * BoundedSearch::kBlockRows + 7);
    Layer& middle = blocked.network.middle_layer();
    for (int pass = 0; pass < 2; ++pass) {
      ApproximatePanels panels(vectors);
      panels.sync(middle);
      BoundedSearch search;
      search.prepare(panels, middle, c.units);
      for (std::size_t first = 0; first < plain.inputs.size(); first += BoundedSearch::kBlockRows) {
        std::vector<const float*> rows = row_pointers(blocked, first, BoundedSearch::kBlockRows);
        search.approximate(rows.data(), int(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const std::vector<float>& input = plain.inputs[first + r];
          std::vector<float> distances = reference_distances(plain.network, input);
          int expected = 0;
          for (int m = 1; m < c.units; ++m) {
            if (distances[m] < distances[expected]) expected = m;
          }
          int winner = search.winner(int(r));
          if (winner < 0) {
            EXPECT_EQ(c.data, Data::kHuge) << c.name;
            winner = expected;
          }
          ASSERT_EQ(winner, expected) << c.name << " pass " << pass << " pattern " << first + r;
          move(plain.network.middle_layer(), expected, input.data(), c.inputs);
          move(middle, winner, input.data(), c.inputs);
          panels.update_unit(winner, middle.unit_weights(winner));
          search.refresh(winner, int(r));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Data, DistanceBoundsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return as_test_name(info.param.name); });

// Weights against an input of zeros whose squares push the two sums apart:
// each square d^2 is a float q plus a little, so that its rounding to float
// loses that little, and the exact model's running sum plus q lies on a
// midpoint between floats, so that the little rounds the sum up by half a
// float. The exact distance then runs ahead of the approximation by about
// half a float at every input; with `ahead` false, q less a little, behind.
std::vector<float> adversarial_weights(int inputs, double target, bool ahead = true) {
  std::vector<float> weights;
  float sum = 0.0f;
  while (static_cast<int>(weights.size()) < inputs) {
    const double ulp = std::ldexp(1.0, std::ilogb(double(sum) + target) - 23);
    double midpoint = (std::floor((double(sum) + target) / ulp) + 0.5) * ulp;
    float found = 0.0f;
    for (int tries = 0; tries < 64 && found == 0.0f; ++tries, midpoint += ulp) {
      const double q = midpoint - double(sum);
      if (double(float(q)) != q) continue;
      const float root = float(std::sqrt(q));
      for (float d = std::nextafter(root, 0.0f); d <= std::nextafter(root, 2.0f * root);
           d = std::nextafter(d, 2.0f * root)) {
        const double square = double(d) * double(d);
        if (double(float(square)) == q && (ahead ? square > q : square < q)) found = d;
      }
    }
    // No such square near the target: any term will do.
    if (found == 0.0f) found = float(std::sqrt(target));
    weights.push_back(found);
    sum = float(double(sum) + double(found) * double(found));
  }
  return weights;
}

// On every kernel the bounds hold against the generator, which uses a good
// part of the room between the approximation and its upper bound: a bound
// a few times too tight fails here.
TEST(DistanceBoundsAdversarial, RoundingsThatGoOppositeWaysStayWithinTheBounds) {
  for (int inputs : {64, 784}) {
    SCOPED_TRACE(std::to_string(inputs) + " inputs");
    constexpr int kUnits = 24;
    Network network;
    make_layer(network, inputs);
    make_layer(network, kUnits);
    Layer& middle = network.middle_layer();
    for (int m = 0; m < kUnits; ++m) {
      const std::vector<float> weights = adversarial_weights(inputs, 1.0 + m / 24.0);
      std::copy(weights.begin(), weights.end(), middle.unit_weights(m));
    }
    const std::vector<float> input(static_cast<std::size_t>(inputs), 0.0f);
    const std::vector<float> plain = reference_distances(network, input);
    const DistanceBounds bounds(inputs);
    for (Vectors vectors : vector_sets()) {
      std::vector<float> panels, single;
      approximate(network, input, vectors, panels, single);
      double reached = 0.0;
      for (int m = 0; m < kUnits; ++m) {
        for (float a : {panels[m], single[m]}) {
          ASSERT_LE(double(plain[m]), bounds.upper(a)) << "unit " << m;
          ASSERT_LE(a, bounds.limit(double(plain[m]))) << "unit " << m;
          reached = std::max(reached, (double(plain[m]) - a) / (bounds.upper(a) - a));
        }
      }
      // About 36 % with the portable kernel's order of additions, 19 % with
      // the vector kernels' (measured).
      EXPECT_GT(reached, 0.15) << "kernel " << int(vectors);
    }
  }
}

// The bounds as evaluated against their formulas evaluated in long double:
// for n inputs, u = 2^-24, v = 2^-53, eps = u + v + uv and tau = n 2^-149,
//     D <= (1+v)^3 (1+eps)^n / (1-u)^(n+2) (A + tau) + tau,
//     D >= (1-v)^3 (1-eps)^n / (1+u)^(n+2) (A - tau) - tau,
// so a pair is certainly farther than a bound B when A > (B + tau) / shrink
// + tau. The upper bound must not fall below its formula, nor the limit
// below the threshold; as floats, a limit rounded to nearest would.
TEST(DistanceBoundsFormulas, EvaluationCoversTheFormulas) {
  for (int n : {1, 64, 784, 32767}) {
    SCOPED_TRACE(std::to_string(n) + " inputs");
    const DistanceBounds bounds(n);
    const long double u = 0x1p-24L, v = 0x1p-53L, eps = u + v + u * v;
    const long double tau = n * 0x1p-149L;
    const long double grow = std::pow(1 + v, 3) * std::pow(1 + eps, n) / std::pow(1 - u, n + 2);
    const long double shrink = std::pow(1 - v, 3) * std::pow(1 - eps, n) / std::pow(1 + u, n + 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    int rounded_up = 0;
    for (int k = 0; k < 2000; ++k) {
      // From the subnormals up to 2^100.
      const float a = float(std::ldexp(mantissa(random), int(random() % 250) - 150));
      const long double upper = grow * (a + tau) + tau;
      ASSERT_GE((long double)bounds.upper(a), upper) << a;
      const double bound = std::ldexp(mantissa(random), int(random() % 250) - 150);
      const long double threshold = (bound + tau) / shrink + tau;
      const float limit = bounds.limit(bound);
      ASSERT_GE((long double)limit, threshold) << bound;
      rounded_up += float(threshold) < threshold;
    }
    // Half of the thresholds lie nearer the float below them.
    EXPECT_GT(rounded_up, 500);
  }
}

// A unit whose approximate distance is the limit itself may be as near as
// the bound: it stays a candidate, in the vector part of the scan (beside
// the nearest and alone) and in its rest; the next float above is left out.
TEST(DistanceBoundsFormulas, AUnitAtTheLimitStaysACandidate) {
  constexpr int kUnits = 19;
  for (int n : {4, 64, 784}) {
    const DistanceBounds bounds(n);
    for (int wanted : {1, 3}) {
      for (float nearest : {0.0f, 1e-30f, 0.25f, 3.0f, 1e20f}) {
        for (int at : {5, 9, 17}) {
          SCOPED_TRACE(std::to_string(n) + " inputs, " + std::to_string(wanted) + " wanted, " +
                       std::to_string(nearest) + " at unit " + std::to_string(at));
          const float limit = bounds.limit(bounds.upper(nearest));
          std::vector<float> approximate(kUnits, std::nextafter(limit, 1e38f));
          for (int k = 0; k < wanted; ++k)
            approximate[k] = nearest;
          approximate[at] = limit;
          int out[kUnits];
          ASSERT_EQ(bounds.candidates(approximate.data(), kUnits, wanted, out), wanted + 1);
          EXPECT_EQ(out[wanted], at);
        }
      }
    }
  }
}

// NaN and infinite values: the bounds decide only what they can be sure of.
TEST(DistanceBoundsNonFinite, AnApproximateNanLeavesTheDecisionToTheExactKernel) {
  const DistanceBounds bounds(4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  int units[5];
  const float with_nan[] = {1.0f, nan, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(bounds.candidates(with_nan, 5, 1, units), -1);
  EXPECT_EQ(bounds.candidates(with_nan, 5, 3, units), -1);
  // An infinite distance (an infinite weight) is farther than any finite one.
  const float with_inf[] = {inf, 1.0f, 2.0f, 3.0f, 4.0f};
  ASSERT_EQ(bounds.candidates(with_inf, 5, 1, units), 1);
  EXPECT_EQ(units[0], 1);
  ASSERT_EQ(bounds.candidates(with_inf, 5, 3, units), 3);
  EXPECT_EQ(units[2], 3);
  // All infinite, or too large to be sure the exact sums stay finite.
  const float all_inf[] = {inf, inf, inf, inf, inf};
  EXPECT_EQ(bounds.candidates(all_inf, 5, 1, units), -1);
  const float huge[] = {3e38f, 3e38f, 2e38f, 3e38f, 3e38f};
  EXPECT_EQ(bounds.candidates(huge, 5, 1, units), -1);
  // With no more units than picks every unit is a candidate, whatever its value.
  EXPECT_EQ(bounds.candidates(with_nan, 2, 3, units), 2);
}

// The panels' minima are the least of each panel's distances (NaN where one
// is), and the candidates read through them are the full scan's, on every
// kernel: units not filling the last panel, ties, a unit at the limit,
// infinite and NaN distances.
TEST(DistanceBoundsPanels, MinimaLeadToTheCandidatesOfTheFullScan) {
  for (const Case& c : kCases) {
    Trial trial = make_trial(c, 21, 12);
    for (Vectors vectors : vector_sets()) {
      ApproximatePanels panels(vectors);
      panels.sync(trial.network.middle_layer());
      const int lanes = panels.panel_units();
      const DistanceBounds bounds(c.inputs);
      for (const std::vector<float>& input : trial.inputs) {
        const float* row = input.data();
        std::vector<float> distances(static_cast<std::size_t>(panels.padded_units()));
        std::vector<float> minima(static_cast<std::size_t>(panels.panel_count()));
        panels.distances(&row, 1, distances.data(), distances.size(), minima.data(), 0);
        for (int p = 0; p < panels.panel_count(); ++p) {
          const auto first = distances.begin() + p * lanes, last = first + lanes;
          if (std::any_of(first, last, [](float d) { return std::isnan(d); })) {
            ASSERT_TRUE(std::isnan(minima[p])) << c.name << " panel " << p;
          } else {
            ASSERT_EQ(minima[p], *std::min_element(first, last)) << c.name << " panel " << p;
          }
        }
        for (int wanted : {1, 3}) {
          std::vector<int> plain(c.units), read(c.units);
          const int count = bounds.candidates(distances.data(), c.units, wanted, plain.data());
          ASSERT_EQ(bounds.candidates(distances.data(), minima.data(), lanes, c.units, wanted,
                                      read.data()),
                    count)
              << c.name;
          EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + std::max(0, count), read.begin()))
              << c.name;
        }
      }
    }
  }
  // Units at the limit itself, each the only near unit of its panel: read, as
  // in the full scan; the panels of units just past it are passed over.
  const DistanceBounds bounds(64);
  constexpr int kUnits = 70;
  for (int wanted : {1, 3}) {
    const float limit = bounds.limit(bounds.upper(1.0f));
    std::vector<float> distances(80, std::numeric_limits<float>::infinity());
    std::fill(distances.begin(), distances.begin() + kUnits, std::nextafter(limit, 1e38f));
    for (int k = 0; k < wanted; ++k)
      distances[10 + 16 * k + (k == 2 ? 16 : 0)] = 1.0f;
    distances[40] = limit;
    distances[65] = limit;
    std::vector<float> minima(5);
    for (int p = 0; p < 5; ++p)
      minima[p] = *std::min_element(distances.begin() + 16 * p, distances.begin() + 16 * p + 16);
    int plain[kUnits], read[kUnits];
    const int count = bounds.candidates(distances.data(), kUnits, wanted, plain);
    ASSERT_EQ(count, wanted + 2);
    ASSERT_EQ(bounds.candidates(distances.data(), minima.data(), 16, kUnits, wanted, read), count);
    EXPECT_TRUE(std::equal(plain, plain + count, read));
    EXPECT_TRUE(std::count(read, read + count, 40) == 1 && std::count(read, read + count, 65) == 1);
  }
}

// The new bounds against their formulas in long double: a real sum above
// least_sum(B) puts the exact distance above B,
//     (1-v)^3 (1-eps)^n T - tau > B  when  T > (B + tau) / ((1-v)^3 (1-eps)^n),
// and an approximate sum above sum_limit(T') has a real sum above T',
//     A > (1+u)^(n+2) T' + tau.
// Neither may fall below its formula; the float limit rounds up, never to nearest.
TEST(DistanceBoundsFormulas, PartsOfTheBoundsCoverTheirFormulas) {
  for (int n : {1, 16, 32, 784, 32767}) {
    SCOPED_TRACE(std::to_string(n) + " inputs");
    const DistanceBounds bounds(n);
    const long double u = 0x1p-24L, v = 0x1p-53L, eps = u + v + u * v;
    const long double tau = n * 0x1p-149L;
    const long double exact = std::pow(1 - v, 3) * std::pow(1 - eps, n);
    const long double approximate = std::pow(1 + u, n + 2);
    std::mt19937 random(8);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    int rounded_up = 0;
    for (int k = 0; k < 2000; ++k) {
      const double bound = std::ldexp(mantissa(random), int(random() % 250) - 150);
      ASSERT_GE((long double)bounds.least_sum(bound), (bound + tau) / exact) << bound;
      const long double threshold = approximate * bound + tau;
      const float limit = bounds.sum_limit(bound);
      ASSERT_GE((long double)limit, threshold) << bound;
      rounded_up += float(threshold) < threshold;
    }
    EXPECT_GT(rounded_up, 500);
  }
}

// Units about a few centres in few dimensions, as images of digits lie:
// each unit a centre plus a little, the rows near units or far from all.
Network clustered_layer(int inputs, int units, std::uint32_t seed) {
  Network network;
  make_layer(network, inputs);
  make_layer(network, units);
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::vector<double>> centres(6, std::vector<double>(inputs));
  for (auto& centre : centres) {
    for (double& x : centre)
      x = normal(random);
  }
  for (int m = 0; m < units; ++m) {
    float* weights = network.middle_layer().unit_weights(m);
    // Each unit somewhere between two centres, off their line by a little.
    const double t = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const auto& a = centres[m % 6];
    const auto& b = centres[(m / 6) % 6];
    for (int i = 0; i < inputs; ++i)
      weights[i] = float(a[i] + t * (b[i] - a[i]) + 0.01 * normal(random));
  }
  return network;
}

// Every unit's projected sum for the input, with the input's allowance.
std::vector<float> projected_sums(const Projection& projection, const std::vector<float>& input,
                                  double& allowance) {
  const float* row = input.data();
  std::vector<float> projected(projection.row_length());
  projection.project(&row, 1, projected.data(), &allowance);
  const float* projected_row = projected.data();
  std::vector<float> sums(static_cast<std::size_t>(projection.units().padded_units()));
  projection.units().distances(&projected_row, 1, sums.data(), sums.size());
  return sums;
}

// Every unit's projected distance stays within the limit at its own exact
// distance (it is never ruled out by a bound it meets), for data of every
// kind, on every kernel; on clustered data the limit at the third nearest
// rules most units out.
TEST(ProjectionBounds, NoUnitIsRuledOutAtItsOwnDistance) {
  struct ProjectionCase {
    const char* name;
    Data data;
    int inputs;
  };
  const ProjectionCase cases[] = {
      {"uniform", Data::kUniform, 128},
      {"uniform long", Data::kUniform, 784},
      {"tiny", Data::kTiny, 128},
      {"offset", Data::kOffset, 200},
      {"mixed", Data::kMixed, 128},
      {"rounding up", Data::kRoundingUp, 784},
      {"coarse", Data::kCoarse, 128},
      {"subnormal", Data::kSubnormal, 300},
      {"duplicates", Data::kDuplicates, 128},
      {"clustered", Data::kUniform, 784},
  };
  constexpr int kUnits = 160;
  for (const ProjectionCase& c : cases) {
    const bool clustered = std::string(c.name) == "clustered";
    Trial trial = make_trial(Case{c.name, c.data, c.inputs, kUnits}, 31, 24);
    if (clustered) {
      trial.network = clustered_layer(c.inputs, kUnits, 5);
      const Layer& middle = trial.network.middle_layer();
      for (std::size_t p = 0; p < trial.inputs.size(); ++p) {
        const float* weights = middle.unit_weights(int(p * 7 % kUnits));
        for (int i = 0; i < c.inputs; ++i)
          trial.inputs[p][i] = weights[i] + 0.02f * float(int(p + i) % 5 - 2);
      }
    }
    for (Vectors vectors : vector_sets()) {
      SCOPED_TRACE(std::string(c.name) + ", kernel " + std::to_string(int(vectors)));
      Projection projection(vectors);
      projection.sync(trial.network.middle_layer(), 1 << 20);
      ASSERT_TRUE(projection.usable());
      std::int64_t ruled_out = 0;
      for (const std::vector<float>& input : trial.inputs) {
        double allowance = 0;
        const std::vector<float> sums = projected_sums(projection, input, allowance);
        ASSERT_GE(allowance, 0.0);
        const std::vector<float> plain = reference_distances(trial.network, input);
        for (int m = 0; m < kUnits; ++m)
          ASSERT_LE(sums[m], projection.limit(double(plain[m]), allowance)) << "unit " << m;
        std::vector<float> sorted(plain.begin(), plain.begin() + kUnits);
        std::sort(sorted.begin(), sorted.end());
        const float third = projection.limit(double(sorted[2]), allowance);
        for (int m = 0; m < kUnits; ++m)
          ruled_out += sums[m] > third;
      }
      if (clustered) {
        EXPECT_GT(ruled_out, 0.8 * kUnits * trial.inputs.size());
      }
    }
  }
}

// Whether no unit of the layer is ruled out at its own exact distance from
// the input.
bool within_own_limits(const Projection& projection, Network& network,
                       const std::vector<float>& input) {
  double allowance = 0;
  const std::vector<float> sums = projected_sums(projection, input, allowance);
  const std::vector<float> plain = reference_distances(network, input);
  for (int m = 0; m < network.middle_layer().unit_count; ++m) {
    if (!(sums[m] <= projection.limit(double(plain[m]), allowance))) return false;
  }
  return allowance >= 0;
}

// The projection follows the layer: a few units moved are projected again,
// most moved bring new directions; an evaluation too small to repay the
// work leaves it unusable, a non-finite weight too, until it is gone.
TEST(ProjectionBounds, SyncFollowsTheLayer) {
  constexpr int kUnits = 200;
  Network network = clustered_layer(128, kUnits, 4);
  Layer& middle = network.middle_layer();
  std::vector<float> input(middle.unit_weights(7), middle.unit_weights(7) + 128);
  input[3] += 0.01f;
  Projection projection;
  projection.sync(middle, 10);
  EXPECT_FALSE(projection.usable());
  projection.sync(middle, 1 << 20);
  ASSERT_TRUE(projection.usable());
  const double spread = projection.spread();
  // A few units moved far, near the input: the directions stay.
  for (int m : {0, 50, 199}) {
    for (int i = 0; i < 128; ++i)
      middle.unit_weights(m)[i] = input[i] + 0.001f * float(i % 3);
  }
  projection.sync(middle, 10);
  EXPECT_FALSE(projection.usable());
  projection.sync(middle, 1 << 20);
  ASSERT_TRUE(projection.usable());
  EXPECT_EQ(projection.spread(), spread);
  EXPECT_TRUE(within_own_limits(projection, network, input));
  // Most units moved: new directions.
  for (int m = 0; m < kUnits; m += 2) {
    for (int i = 0; i < 128; ++i)
      middle.unit_weights(m)[i] = 2.0f * middle.unit_weights(m)[(i + 1) % 128];
  }
  projection.sync(middle, 1 << 20);
  ASSERT_TRUE(projection.usable());
  EXPECT_NE(projection.spread(), spread);
  EXPECT_TRUE(within_own_limits(projection, network, input));
  const float kept = middle.unit_weights(9)[5];
  middle.unit_weights(9)[5] = std::numeric_limits<float>::infinity();
  projection.sync(middle, 1 << 20);
  EXPECT_FALSE(projection.usable());
  middle.unit_weights(9)[5] = kept;
  projection.sync(middle, 1 << 20);
  EXPECT_TRUE(projection.usable());
  EXPECT_TRUE(within_own_limits(projection, network, input));
}

// Differences whose exact sums round down at every step, in a few
// coordinates that the directions span exactly: the projected sum equals
// the distance but for roundings, which go the bound's way everywhere.
TEST(ProjectionBounds, RoundingsThatGoOppositeWaysStayWithinTheBound) {
  for (int inputs : {128, 784}) {
    SCOPED_TRACE(std::to_string(inputs) + " inputs");
    const int spanned = Projection::directions_for(inputs);
    constexpr int kUnits = 160;
    Network network;
    make_layer(network, inputs);
    make_layer(network, kUnits);
    Layer& middle = network.middle_layer();
    for (int m = 0; m < kUnits; ++m) {
      const std::vector<float> weights = adversarial_weights(spanned, 1.0 + m / 97.0, false);
      float* unit = middle.unit_weights(m);
      std::fill(unit, unit + inputs, 0.5f);
      std::copy(weights.begin(), weights.end(), unit);
    }
    std::vector<float> input(static_cast<std::size_t>(inputs), 0.5f);
    std::fill(input.begin(), input.begin() + spanned, 0.0f);
    const std::vector<float> plain = reference_distances(network, input);
    for (Vectors vectors : vector_sets()) {
      Projection projection(vectors);
      projection.sync(middle, 1 << 20);
      ASSERT_TRUE(projection.usable());
      double allowance = 0;
      const std::vector<float> sums = projected_sums(projection, input, allowance);
      double reached = 0.0;
      for (int m = 0; m < kUnits; ++m) {
        const float limit = projection.limit(double(plain[m]), allowance);
        ASSERT_LE(sums[m], limit) << "unit " << m;
        reached = std::max(reached, (double(sums[m]) - plain[m]) / (double(limit) - plain[m]));
      }
      // The sums take 1.1 % of the room the bound leaves at 128 inputs, 0.06 %
      // at 784 (measured): the most of it is the allowance for the
      // projections' roundings, which the formulas' test holds to its terms.
      EXPECT_GT(reached, inputs == 128 ? 0.005 : 0.0003) << "kernel " << int(vectors);
    }
  }
}

// Projection::limit against its formula in long double, from the parts the
// other tests hold: with s the spread, a and a' the allowances of the row
// and of the units, a unit is ruled out above
//     sum_limit((s sqrt(least_sum(B)) + a + a')^2).
TEST(ProjectionBounds, TheLimitCoversItsFormula) {
  for (int inputs : {128, 784}) {
    Network network = clustered_layer(inputs, 200, 3);
    Projection projection;
    projection.sync(network.middle_layer(), 1 << 20);
    ASSERT_TRUE(projection.usable());
    const int k = projection.directions();
    const DistanceBounds exact(inputs);
    const long double u = 0x1p-24L;
    const long double spread = projection.spread();
    EXPECT_GE(spread, 1.0L);
    EXPECT_LT(spread, 1.0L + 1e-5L);
    std::mt19937 random(10);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    int rounded_up = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      const double bound = std::ldexp(mantissa(random), int(random() % 120) - 60);
      const double allowance = std::ldexp(mantissa(random), -int(random() % 40));
      const long double reach = spread * std::sqrt((long double)exact.least_sum(bound)) +
                                allowance + projection.unit_allowance();
      const long double threshold = std::pow(1 + u, k + 2) * reach * reach + k * 0x1p-149L;
      const float limit = projection.limit(bound, allowance);
      ASSERT_GE((long double)limit, threshold) << bound << " " << allowance;
      rounded_up += float(threshold) < threshold;
    }
    EXPECT_GT(rounded_up, 500);
  }
}

// The allowances cover what the projections' roundings move them by: large
// values with small differences (as offset data has them) round most.
TEST(ProjectionBounds, AllowancesCoverTheProjectionsRoundings) {
  for (int inputs : {128, 784}) {
    Trial trial = make_trial(Case{"offset", Data::kOffset, inputs, 160}, 41, 10);
    for (Vectors vectors : vector_sets()) {
      SCOPED_TRACE(std::to_string(inputs) + " inputs, kernel " + std::to_string(int(vectors)));
      Projection projection(vectors);
      const Layer& middle = trial.network.middle_layer();
      projection.sync(middle, 1 << 20);
      ASSERT_TRUE(projection.usable());
      const int k = projection.directions();
      const std::size_t length = projection.row_length();
      // The directions, each product with 1 exact.
      std::vector<float> directions(static_cast<std::size_t>(inputs) * length);
      std::vector<double> allowances(static_cast<std::size_t>(inputs));
      std::vector<std::vector<float>> axes(inputs, std::vector<float>(inputs, 0.0f));
      std::vector<const float*> rows;
      for (int i = 0; i < inputs; ++i) {
        axes[i][i] = 1.0f;
        rows.push_back(axes[i].data());
      }
      projection.project(rows.data(), inputs, directions.data(), allowances.data());
      auto error = [&](const float* x, const float* y) {
        long double sum = 0;
        for (int j = 0; j < k; ++j) {
          long double exact = 0;
          for (int i = 0; i < inputs; ++i)
            exact += (long double)directions[i * length + j] * x[i];
          sum += (y[j] - exact) * (y[j] - exact);
        }
        return std::sqrt(sum);
      };
      std::vector<float> projected(length);
      double allowance = 0;
      long double largest = 0;
      for (const std::vector<float>& input : trial.inputs) {
        const float* row = input.data();
        projection.project(&row, 1, projected.data(), &allowance);
        const long double moved = error(row, projected.data());
        EXPECT_LE(moved, allowance);
        largest = std::max(largest, moved);
      }
      for (int m = 0; m < 160; m += 7) {
        const float* row = middle.unit_weights(m);
        projection.project(&row, 1, projected.data(), &allowance);
        EXPECT_LE(error(row, projected.data()), projection.unit_allowance());
      }
      EXPECT_GT(largest, 0.0L);
    }
  }
}

// Units on a sphere in eight dimensions: a row near a unit leaves few others
// within reach, the centre leaves every unit as near as the nearest.
Network sphere_layer(int inputs, int units) {
  Network network;
  make_layer(network, inputs);
  make_layer(network, units);
  std::mt19937 random(9);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int m = 0; m < units; ++m) {
    double direction[8], size = 0;
    for (double& x : direction) {
      x = normal(random);
      size += x * x;
    }
    float* weights = network.middle_layer().unit_weights(m);
    for (int i = 0; i < inputs; ++i)
      weights[i] = i < 8 ? float(0.5 + direction[i] / std::sqrt(size)) : 0.5f;
  }
  return network;
}

// The picks of search_three are the plain scan's, and the projection rests
// 1, 2, 4, ... blocks after each block it fails on, and is tried again after
// its rest: rows at the centre fail it, rows near units pass.
TEST(ProjectionBounds, APassedBoundRestsLongerEachTimeItFails) {
  constexpr int kInputs = 128;
  constexpr int kUnits = 160;
  constexpr int kRows = BoundedSearch::kBlockRows;
  Network network = sphere_layer(kInputs, kUnits);
  const Layer& middle = network.middle_layer();
  std::vector<float> centre(kInputs, 0.5f);
  std::vector<std::vector<float>> near;
  for (int r = 0; r < kRows; ++r) {
    const float* weights = middle.unit_weights(r * 5 % kUnits);
    near.emplace_back(weights, weights + kInputs);
    near.back()[r % 8] += 0.001f;
  }
  for (Vectors vectors : vector_sets()) {
    SCOPED_TRACE("kernel " + std::to_string(int(vectors)));
    ApproximatePanels panels(vectors);
    panels.sync(middle);
    Projection projection(vectors);
    projection.sync(middle, 1 << 20);
    BoundedSearch search;
    search.prepare(panels, middle, kUnits, &projection);
    // Tried at blocks 0, 2, 5, 10 and 19 of the centre, then rests 32.
    std::vector<int> failed_after, projected_after;
    for (int block = 0; block < 60; ++block) {
      const bool at_centre = block < 22;
      std::vector<const float*> rows;
      for (int r = 0; r < kRows; ++r)
        rows.push_back(at_centre ? centre.data() : near[r].data());
      Candidate candidates[kRows * kPicks];
      int counts[kRows];
      search.search_three(rows.data(), kRows, candidates, counts);
      for (int r = 0; r < kRows; ++r) {
        ASSERT_TRUE(gives_plain_picks(network, at_centre ? centre : near[r],
                                      candidates + r * kPicks, counts[r]))
            << "block " << block;
      }
      failed_after.push_back(int(search.tally().failed));
      projected_after.push_back(int(search.tally().projected / kRows));
    }
    EXPECT_EQ(failed_after[0], 1);
    EXPECT_EQ(failed_after[1], 1);
    EXPECT_EQ(failed_after[2], 2);
    EXPECT_EQ(failed_after[4], 2);
    EXPECT_EQ(failed_after[5], 3);
    EXPECT_EQ(failed_after[10], 4);
    EXPECT_EQ(failed_after[19], 5);
    // The rest of 16 from block 20 ends at block 35, the first near block tried.
    EXPECT_EQ(failed_after[59], 5);
    EXPECT_EQ(projected_after[35], 0);
    EXPECT_EQ(projected_after[36], 1);
    EXPECT_EQ(projected_after[59], 24);
    EXPECT_GT(search.tally().ruled_out, std::int64_t(24) * kRows * kUnits / 2);
  }
}

}  // namespace
}  // namespace qnet::testing
