#include "library/samples.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/state.h"
#include "learn/steps.h"
#include "net/build.h"
#include "patterns/patterns.h"

namespace qnet {
namespace {

// SplitMix64: fully defined here, so that a seed picks the same patterns on
// every machine and library, and apart from the generator of s and ci.
class PatternDraw {
 public:
  explicit PatternDraw(std::uint64_t seed) : state_(seed) {}
  // Uniform in [0, count), count > 0.
  std::uint64_t below(std::uint64_t count) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = largest - largest % count;
    for (;;) {
      const std::uint64_t value = next();
      if (value < limit) return value % count;
    }
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// Units for each group in proportion to its size, `units` in all: every
// group gets one first when there are units enough, then what is left goes
// to the groups furthest below their share (the earliest of equal ones).
std::vector<std::int64_t> quotas(const std::vector<std::int64_t>& sizes, std::int64_t units) {
  std::int64_t total = 0;
  std::int64_t groups = 0;
  for (std::int64_t size : sizes) {
    total += size;
    groups += size > 0;
  }
  std::vector<std::int64_t> quota(sizes.size(), 0);
  std::int64_t given = 0;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    quota[g] = units * sizes[g] / total;
    if (units >= groups && sizes[g] > 0) quota[g] = std::max<std::int64_t>(quota[g], 1);
    given += quota[g];
  }
  // A quota's distance from its share, in units of 1 / total.
  auto below_share = [&](std::size_t g) { return units * sizes[g] - quota[g] * total; };
  while (given != units) {
    const bool more = given < units;
    std::size_t best = sizes.size();
    for (std::size_t g = 0; g < sizes.size(); ++g) {
      const bool may = more ? quota[g] < sizes[g] : quota[g] > 1;
      if (!may) continue;
      if (best == sizes.size() ||
          (more ? below_share(g) > below_share(best) : below_share(g) < below_share(best))) {
        best = g;
      }
    }
    quota[best] += more ? 1 : -1;
    given += more ? 1 : -1;
  }
  return quota;
}

}  // namespace

std::string start_on_patterns(State& state, std::uint64_t seed) {
  Network& network = state.network;
  if (!network.exists() || network.layer_count() != 3) return "there is no network";
  const std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  if (count == 0) return "no training patterns";
  Layer& middle = network.middle_layer();
  Layer& output = network.last_layer();
  const std::int64_t units = middle.unit_count;
  if (units > count) {
    return "more middle units (" + std::to_string(units) + ") than training patterns (" +
           std::to_string(count) + ")";
  }
  const bool classification = state.settings.problem_type == 'c';
  // Group 0 holds the patterns of no class, and every pattern of a function problem.
  std::vector<std::vector<std::int64_t>> groups(
      classification ? static_cast<std::size_t>(output.unit_count) + 1 : 1);
  for (std::int64_t p = 0; p < count; ++p) {
    const int group =
        classification ? target_class(target_row(network, TRAINING_SET, p), output.unit_count) : 0;
    groups[static_cast<std::size_t>(group)].push_back(p);
  }
  std::vector<std::int64_t> sizes;
  for (const auto& group : groups)
    sizes.push_back(static_cast<std::int64_t>(group.size()));
  const std::vector<std::int64_t> quota = quotas(sizes, units);
  PatternDraw draw(seed);
  std::vector<std::int64_t> chosen;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::int64_t>& members = groups[g];
    const std::uint64_t size = members.size();
    for (std::int64_t k = 0; k < quota[g]; ++k) {
      const std::uint64_t pick = static_cast<std::uint64_t>(k) + draw.below(size - k);
      std::swap(members[static_cast<std::size_t>(k)], members[pick]);
      chosen.push_back(members[static_cast<std::size_t>(k)]);
    }
  }
  // In the order of the set, as a pass meets them.
  std::sort(chosen.begin(), chosen.end());
  clear_weights(state);
  const int inputs = network.first_layer().unit_count;
  for (int m = 0; m < middle.unit_count; ++m) {
    const std::int64_t p = chosen[static_cast<std::size_t>(m)];
    std::copy_n(input_row(network, TRAINING_SET, p), inputs, middle.unit_weights(m));
    const float* targets = target_row(network, TRAINING_SET, p);
    const int own_class = classification ? target_class(targets, output.unit_count) : 0;
    for (int o = 0; o < output.unit_count; ++o) {
      // Recall gives output o the sum of the three nearest prototypes'
      // coefficients, their normalised inverse distances, times their
      // weights into o. With weight 1 into its class's unit and 0 elsewhere,
      // output o is then the inverse-distance share of the three nearest
      // that are of class o, and the maximum rule picks the class of their
      // weighted vote: a distance-weighted 3-nearest-neighbour classifier
      // (while the three nearest lie within a squared distance of 1.0e6 of
      // one another, so that no unit is picked twice). With targets in place of
      // the class, the same sum is the weighted 3-nearest-neighbour mean.
      output.unit_weights(o)[m] = classification ? (o + 1 == own_class ? 1.0f : 0.0f) : targets[o];
    }
  }
  return "";
}

}  // namespace qnet
