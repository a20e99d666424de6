/*
 * Picks a kernel table and keeps a layer's weights in the panel layout its kernels read. sync must
 * come first: it sizes and fills the panels, then lists the repeated units. update_unit later
 * rewrites one unit in place, and distances and unit_distances hand the work to the chosen
 * kernels.
 */
#include "learn/approximate_distances.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qnet {
namespace {

// kBest takes AVX-512 where it runs, then AVX2, then the portable set. A set asked for by name is
// taken with no test of the processor, so ask runs() first.
const approximate_kernels::Table& kernel_for(ApproximatePanels::Vectors vectors) {
  using Vectors = ApproximatePanels::Vectors;
  if (vectors == Vectors::kBest) {
    if (ApproximatePanels::runs(Vectors::kAvx512)) return approximate_kernels::kAvx512;
    if (ApproximatePanels::runs(Vectors::kAvx2)) return approximate_kernels::kAvx2;
    return approximate_kernels::kPortable;
  }
  if (vectors == Vectors::kAvx512) return approximate_kernels::kAvx512;
  if (vectors == Vectors::kAvx2) return approximate_kernels::kAvx2;
  return approximate_kernels::kPortable;
}

}  // namespace

bool ApproximatePanels::runs(Vectors vectors) {
  switch (vectors) {
    case Vectors::kBest:
    case Vectors::kPortable:
      return true;
    case Vectors::kAvx2:
#if defined(__x86_64__) || defined(__i386__)
      __builtin_cpu_init();
      // A table whose panel_units is 0 counts as absent, whatever the processor offers.
      return approximate_kernels::kAvx2.panel_units > 0 && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("fma");
#else
      return false;
#endif
    case Vectors::kAvx512:
#if defined(__x86_64__) || defined(__i386__)
      __builtin_cpu_init();
      return approximate_kernels::kAvx512.panel_units > 0 && __builtin_cpu_supports("avx512f");
#else
      return false;
#endif
  }
  return false;
}

ApproximatePanels::ApproximatePanels(Vectors vectors) : kernel_(&kernel_for(vectors)) {}

void ApproximatePanels::sync(const Layer& middle) {
  units_ = middle.unit_count;
  inputs_ = middle.weights_per_unit - 1;
  const int lanes = kernel_->panel_units;
  // Rounded up to whole panels: 20 units in lanes of 16 give (20 + 15) / 16 = 2.
  panel_count_ = (units_ + lanes - 1) / lanes;
  // Units past the last are infinitely far: computed, and never read.
  weights_.assign(static_cast<std::size_t>(panel_count_) * inputs_ * lanes,
                  std::numeric_limits<float>::infinity());
  for (int unit = 0; unit < units_; ++unit)
    update_unit(unit, middle.unit_weights(unit));
  // Must come last, since each update_unit call above empties repeats_.
  find_repeats(middle);
}

void ApproximatePanels::find_repeats(const Layer& middle) {
  repeats_.clear();
  const std::size_t bytes = std::size_t(inputs_) * sizeof(float);
  std::vector<std::pair<std::uint64_t, int>>& hashes = hashes_;
  hashes.clear();
  for (int unit = 0; unit < units_; ++unit) {
    const unsigned char* byte = reinterpret_cast<const unsigned char*>(middle.unit_weights(unit));
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t k = 0; k < bytes; ++k)
      hash = (hash ^ byte[k]) * 1099511628211u;
    hashes.emplace_back(hash, unit);
  }
  // Units of equal hashes side by side, in unit order.
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::pair<int, int>>& groups = groups_;
  for (std::size_t first = 0; first < hashes.size();) {
    std::size_t last = first;
    while (last < hashes.size() && hashes[last].first == hashes[first].first)
      ++last;
    groups.clear();
    for (std::size_t k = first; k < last; ++k) {
      const int unit = hashes[k].second;
      // The hash only brings candidates together; memcmp decides, so units that merely collide get
      // separate groups.
      auto group = std::find_if(groups.begin(), groups.end(), [&](const std::pair<int, int>& g) {
        return std::memcmp(middle.unit_weights(g.first), middle.unit_weights(unit), bytes) == 0;
      });
      if (group == groups.end()) {
        // The count is compared before it grows: with kPicks at 3, the second and third copies
        // raise it to 3 and the fourth is the first to be listed.
        groups.emplace_back(unit, 1);
      } else if (group->second++ >= kPicks) {
        repeats_.push_back(unit);
      }
    }
    first = last;
  }
  std::sort(repeats_.begin(), repeats_.end());
}

void ApproximatePanels::update_unit(int unit, const float* weights) {
  // A move can end a repetition, so the list stays empty until the next sync.
  repeats_.clear();
  const int lanes = kernel_->panel_units;
  // With 16 lanes and 5 inputs, unit 20 starts at 1 * 5 * 16 + 4 = 84, and its next input lies 16
  // floats further on.
  float* column =
      weights_.data() + static_cast<std::size_t>(unit / lanes) * inputs_ * lanes + unit % lanes;
  for (int i = 0; i < inputs_; ++i)
    column[static_cast<std::size_t>(i) * lanes] = weights[i];
}

void ApproximatePanels::distances(const float* const* rows, int count, float* out,
                                  std::size_t stride) const {
  kernel_->panel_distances(weights_.data(), panel_count_, inputs_, rows, count, out, stride);
}

void ApproximatePanels::unit_distances(const float* weights, const float* const* rows, int count,
                                       float* out, std::size_t stride) const {
  kernel_->unit_distances(weights, inputs_, rows, count, out, stride);
}

}  // namespace qnet
