// The middle layer's share of learning and evaluation on one thread, the
// exact tiled search beside the bounded one, on data of several kinds: how
// many units per pattern the bounds leave for an exact sum, and what that
// costs. A learning pass finds and moves every pattern's winner in turn (the
// lower rate 0.5); an evaluation finds every pattern's recall candidates.
//
// Usage: bench_search [inputs] [units] [patterns] [passes]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fast/approximate/bounded_search.h"
#include "fast/tiles/prototype_tiles.h"
#include "net/build.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each value chooses twice in make_data: how the patterns are drawn and how the units' weights
// start. A value with no case of its own in one of the two switches takes that switch's default,
// clustered patterns or random weights. A new value therefore needs a look at both switches and an
// entry in kKinds, since main runs only what that table lists.
enum class Kind { kClustered, kTrained, kUniform, kCleared, kBinary, kRepeated, kEquidistant };

struct KindInfo {
  Kind kind;
  const char* name;
};

const KindInfo kKinds[] = {
    {Kind::kClustered, "clustered, random weights"},
    {Kind::kTrained, "clustered, units copies of patterns"},
    {Kind::kUniform, "uniform, random weights"},
    {Kind::kCleared, "clustered, weights cleared"},
    {Kind::kBinary, "binary, units copies of patterns"},
    {Kind::kRepeated, "each pattern ten times"},
    {Kind::kEquidistant, "units equally far from the patterns"},
};

// The rows point into the buffer of values, one pointer a pattern. Moving a Data keeps them valid,
// but a copy's rows would still point into the original, and resizing values after the rows are
// filled would leave them dangling.
struct Data {
  int inputs;
  qnet::Network network;
  std::vector<float> values;
  std::vector<const float*> rows;
};

// All seeds are fixed, so the same arguments give the same patterns and starting weights in every
// run of the program.
Data make_data(Kind kind, int inputs, int units, int patterns) {
  Data data{inputs, {}, {}, {}};
  qnet::make_layer(data.network, inputs);
  qnet::make_layer(data.network, units);
  std::mt19937 random(7u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> centres(std::size_t(10) * inputs);
  for (float& c : centres)
    c = unit(random);
  data.values.resize(std::size_t(patterns) * inputs);
  for (int p = 0; p < patterns; ++p) {
    float* row = data.values.data() + std::size_t(p) * inputs;
    // The source seeds the pattern's own generator and picks its centre, so equal sources give
    // equal patterns. For kRepeated, patterns 0 to 9 all have source 0 and are identical, and 10
    // to 19 share source 1.
    const int source = kind == Kind::kRepeated ? p / 10 : p;
    std::mt19937 draw(1000u + source);
    for (int i = 0; i < inputs; ++i) {
      const float centre = centres[std::size_t(source % 10) * inputs + i];
      const float noise = unit(draw);
      switch (kind) {
        case Kind::kUniform:
          row[i] = noise;
          break;
        case Kind::kBinary:
          // The centre serves as the chance of a one: an input whose centre is 0.8 is set in about
          // 80% of that centre's patterns.
          row[i] = noise < centre ? 1.0f : 0.0f;
          break;
        case Kind::kEquidistant:
          // Values stay within 0.0000005 of 0.5, so the patterns differ only in the last few bits
          // of a float.
          row[i] = 0.5f + (noise - 0.5f) * 1e-6f;
          break;
        default:
          row[i] = centre + (noise - 0.5f) * 0.5f;
      }
    }
    data.rows.push_back(row);
  }
  qnet::Layer& middle = data.network.middle_layer();
  for (int m = 0; m < units; ++m) {
    float* weights = middle.unit_weights(m);
    for (int i = 0; i < inputs; ++i) {
      switch (kind) {
        case Kind::kCleared:
          weights[i] = 0.0f;
          break;
        // With 64 inputs, unit 0 has 0.75 at input 0, unit 64 has 0.25 there, and unit 128 repeats
        // unit 0. Each unit's squared distance from the centre is 0.25 * 0.25 = 0.0625, so nearly
        // every comparison between units is a near tie.
        case Kind::kEquidistant:
          // One input a quarter away from the patterns' centre, the others at it.
          weights[i] = i == m % inputs ? (m / inputs % 2 == 0 ? 0.75f : 0.25f) : 0.5f;
          break;
        case Kind::kBinary:
        case Kind::kTrained:
          // Units 0, 1 and 2 copy patterns 0, 7 and 14. The step of 7 shares no factor with the
          // ten centres, so successive units come from different ones; the remainder wraps round
          // when the units outrun the patterns.
          weights[i] = data.rows[(m * 7) % patterns][i];
          break;
        default:
          weights[i] = 2.0f * unit(random) - 1.0f;
      }
    }
  }
  return data;
}

// Moves the winner halfway to the input: a weight of 0.2 and an input of 0.6 give 0.4. The sum is
// done in double and rounded to float once. Only the layer's weights change here, so callers must
// pass the new ones on to the tiles and panels.
void move(qnet::Layer& middle, int winner, const float* input, int inputs) {
  float* weights = middle.unit_weights(winner);
  for (int i = 0; i < inputs; ++i)
    weights[i] = float(double(weights[i]) + (double(input[i]) - double(weights[i])) * 0.5);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  double seconds = 0;
  std::vector<int> winners;
  qnet::BoundedSearch::Tally tally;
};

// Puts the starting weights back before building the tiles, so the result doesn't depend on what
// ran on this network earlier. The setup stays outside the timed part.
Run exact_passes(Data& data, const std::vector<float>& weights, int passes) {
  Run run;
  qnet::Layer& middle = data.network.middle_layer();
  middle.weights = weights;
  qnet::PrototypeTiles tiles;
  tiles.sync(middle);
  qnet::WideInput wide;
  // Holds each pattern's winner from the previous pass, given to the search as its hint; the first
  // pass gives unit 0.
  std::vector<int> hints(data.rows.size(), 0);
  const auto start = Clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t p = 0; p < data.rows.size(); ++p) {
      wide.assign(data.rows[p], data.inputs);
      const int winner = tiles.nearest(wide, hints[p]);
      hints[p] = winner;
      move(middle, winner, data.rows[p], data.inputs);
      tiles.update_unit(winner, middle.unit_weights(winner));
      run.winners.push_back(winner);
    }
  }
  run.seconds = seconds_since(start);
  return run;
}

// Learns in the same pattern order as exact_passes, but approximates a block of patterns at once
// and then settles them one by one, because each move can change the winner of the next.
Run bounded_passes(Data& data, const std::vector<float>& weights, int passes) {
  Run run;
  qnet::Layer& middle = data.network.middle_layer();
  middle.weights = weights;
  qnet::PrototypeTiles tiles;
  tiles.sync(middle);
  qnet::WideInput wide;
  qnet::ApproximatePanels panels;
  panels.sync(middle);
  qnet::BoundedSearch search;
  search.prepare(panels, middle);
  const int block = qnet::BoundedSearch::kBlockRows;
  const int count = int(data.rows.size());
  const auto start = Clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (int first = 0; first < count; first += block) {
      const int rows = std::min(block, count - first);
      search.approximate(data.rows.data() + first, rows);
      for (int r = 0; r < rows; ++r) {
        const float* row = data.rows[first + r];
        int winner = search.winner(r);
        // A negative winner means the bounds could not settle this row. The exact search then
        // decides on the current weights, which is why the tiles are kept up to date in this run
        // too.
        if (winner < 0) {
          wide.assign(row, data.inputs);
          winner = tiles.nearest(wide, 0);
        }
        move(middle, winner, row, data.inputs);
        tiles.update_unit(winner, middle.unit_weights(winner));
        panels.update_unit(winner, middle.unit_weights(winner));
        // The block's later rows were approximated before this unit moved. The refresh comes after
        // the panels have the new weights and before the next row asks for its winner.
        search.refresh(winner, r);
        run.winners.push_back(winner);
      }
    }
  }
  run.seconds = seconds_since(start);
  run.tally = search.tally();
  return run;
}

struct Evaluation {
  double exact_seconds = 0;
  double bounded_seconds = 0;
  bool same = true;
  qnet::BoundedSearch::Tally tally;
};

// Distances are compared by their bytes, so even a difference in the last bit counts. A negative
// count on either side passes without a comparison.
bool same_candidates(const qnet::Candidate* a, int a_count, const qnet::Candidate* b, int b_count) {
  if (a_count < 0 || b_count < 0) return true;
  if (a_count != b_count) return false;
  for (int k = 0; k < a_count; ++k) {
    if (a[k].unit != b[k].unit || std::memcmp(&a[k].distance, &b[k].distance, sizeof(float)) != 0)
      return false;
  }
  return true;
}

// Nothing moves here, so both searches see the same weights: those the last learning run left in
// the network.
Evaluation evaluations(const Data& data) {
  Evaluation result;
  const qnet::Layer& middle = data.network.middle_layer();
  qnet::PrototypeTiles tiles;
  tiles.sync(middle);
  qnet::WideInput wide;
  const int count = int(data.rows.size());
  std::vector<qnet::Candidate> exact(std::size_t(count) * qnet::kPicks);
  std::vector<int> exact_counts(static_cast<std::size_t>(count));
  auto start = Clock::now();
  for (int p = 0; p < count; ++p) {
    wide.assign(data.rows[p], data.inputs);
    exact_counts[p] = tiles.nearest_three(wide, p % 7, &exact[std::size_t(p) * qnet::kPicks]);
  }
  result.exact_seconds = seconds_since(start);

  qnet::ApproximatePanels panels;
  panels.sync(middle);
  qnet::BoundedSearch search;
  search.prepare(panels, middle);
  const int block = qnet::BoundedSearch::kBlockRows;
  // Reused by every block, so a block's candidates must be compared before the next one overwrites
  // them.
  qnet::Candidate found[qnet::BoundedSearch::kBlockRows * qnet::kPicks];
  int counts[qnet::BoundedSearch::kBlockRows];
  start = Clock::now();
  for (int first = 0; first < count; first += block) {
    const int rows = std::min(block, count - first);
    search.approximate(data.rows.data() + first, rows);
    search.nearest_three(found, counts);
    for (int r = 0; r < rows; ++r) {
      if (counts[r] < 0) {
        // Left to the exact kernel, as the program leaves it.
        wide.assign(data.rows[first + r], data.inputs);
        counts[r] = tiles.nearest_three(wide, 0, &found[r * qnet::kPicks]);
      }
      result.same = result.same && same_candidates(&found[r * qnet::kPicks], counts[r],
                                                   &exact[std::size_t(first + r) * qnet::kPicks],
                                                   exact_counts[first + r]);
    }
  }
  result.bounded_seconds = seconds_since(start);
  result.tally = search.tally();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int inputs = argc > 1 ? std::atoi(argv[1]) : 64;
  const int units = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int patterns = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int passes = argc > 4 ? std::atoi(argv[4]) : 3;
  std::printf("%d inputs, %d units, %d patterns, %d learning passes, block of %d patterns\n",
              inputs, units, patterns, passes, qnet::BoundedSearch::kBlockRows);
  std::printf(
      "microseconds per pattern, exact tiled search and bounded blocks "
      "(exact sums per pattern; patterns left to the exact search)\n");
  for (const KindInfo& kind : kKinds) {
    Data data = make_data(kind.kind, inputs, units, patterns);
    // A copy, because both learning runs change the network's weights and each has to start from
    // the same ones.
    const std::vector<float> weights = data.network.middle_layer().weights;
    Run exact = exact_passes(data, weights, passes);
    Run bounded = bounded_passes(data, weights, passes);
    Evaluation evaluation = evaluations(data);
    // Turns a run's seconds into microseconds per pattern and pass: with 3 passes over 10000
    // patterns, 0.3 seconds become 10.
    const double per = 1e6 / (double(passes) * patterns);
    // For example, 25000 exact sums over 10000 rows print as 2.500. The floor of 1 avoids dividing
    // by zero when no row was counted.
    auto sums = [](const qnet::BoundedSearch::Tally& tally) {
      return double(tally.exact) / double(std::max<std::int64_t>(1, tally.rows));
    };
    auto left = [](const qnet::BoundedSearch::Tally& tally) {
      return 100.0 * double(tally.undecided) / double(std::max<std::int64_t>(1, tally.rows));
    };
    // The winners must agree pattern by pattern through all passes. One different pick moves
    // another unit and can change later picks as well. A mismatch is marked beside the kind's
    // name, and the loop goes on.
    const bool same = exact.winners == bounded.winners && evaluation.same;
    std::printf("%s%s\n", kind.name, same ? "" : "  DIFFERENT PICKS");
    // The last figure is exact time over bounded time, so above 1.00x the bounded search is the
    // faster.
    std::printf("  learning   %8.3f  %8.3f (%.3f; %.2f%%)  %5.2fx\n", exact.seconds * per,
                bounded.seconds * per, sums(bounded.tally), left(bounded.tally),
                exact.seconds / bounded.seconds);
    std::printf("  evaluation %8.3f  %8.3f (%.3f; %.2f%%)  %5.2fx\n",
                evaluation.exact_seconds * 1e6 / patterns,
                evaluation.bounded_seconds * 1e6 / patterns, sums(evaluation.tally),
                left(evaluation.tally), evaluation.exact_seconds / evaluation.bounded_seconds);
  }
  return 0;
}
