// Recall, learning, the training run and evaluation, over the state's
// network and pattern sets.
//
// Here: the middle layer's weights in panels for the approximate distances,
// and the kernels that compute them chosen for the processor.
#include "fast/approximate/approximate_distances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/processors.h"

namespace qnet {
namespace {

// The set asked for where it runs, else the next narrower one.
const approximate_kernels::Table& kernel_for(ApproximatePanels::Vectors vectors) {
  using Vectors = ApproximatePanels::Vectors;
  const bool best = vectors == Vectors::kBest;
  if ((best || vectors == Vectors::kAvx512) && ApproximatePanels::runs(Vectors::kAvx512)) {
    return approximate_kernels::kAvx512;
  }
  if ((best || vectors != Vectors::kPortable) && ApproximatePanels::runs(Vectors::kAvx2)) {
    return approximate_kernels::kAvx2;
  }
  return approximate_kernels::kPortable;
}

// A hash of a unit's weights, bit for bit: four independent chains over
// 64-bit words, so that a large layer hashes at the speed of reading it.
std::uint64_t weights_hash(const float* weights, int count) {
  std::uint64_t chain[4] = {1, 2, 3, 4};
  const int words = count / 2;
  for (int w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, weights + 2 * w, sizeof word);
    std::uint64_t& hash = chain[w % 4];
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  }
  if (count % 2 != 0) {
    std::uint32_t last;
    std::memcpy(&last, weights + count - 1, sizeof last);
    chain[0] = (chain[0] ^ last) * 0x9E3779B97F4A7C15u;
  }
  return (chain[0] * 31 + chain[1]) * 31 * 31 + chain[2] * 31 + chain[3];
}

}  // namespace

bool ApproximatePanels::runs(Vectors vectors) {
  switch (vectors) {
    case Vectors::kBest:
    case Vectors::kPortable:
      return true;
    case Vectors::kAvx2:
      return approximate_kernels::kAvx2.panel_units > 0 && processor_has(Instructions::kAvx2) &&
             processor_has(Instructions::kFma);
    case Vectors::kAvx512:
      return approximate_kernels::kAvx512.panel_units > 0 && processor_has(Instructions::kAvx512F);
  }
  return false;
}

ApproximatePanels::ApproximatePanels(Vectors vectors) : kernel_(&kernel_for(vectors)) {}

void ApproximatePanels::sync(const Layer& middle) {
  const int units = middle.unit_count;
  const int inputs = middle.weights_per_unit - 1;
  const int lanes = kernel_->panel_units;
  if (units != units_ || inputs != inputs_) {
    units_ = units;
    inputs_ = inputs;
    panel_count_ = (units_ + lanes - 1) / lanes;
    // Units past the last are infinitely far: computed, and never read.
    weights_.assign(static_cast<std::size_t>(panel_count_) * inputs_ * lanes,
                    std::numeric_limits<float>::infinity());
    unfinite_.assign(static_cast<std::size_t>(units_), 0);
    unfinite_units_ = 0;
    for (int unit = 0; unit < units_; ++unit)
      update_unit(unit, middle.unit_weights(unit));
  } else {
    for (int unit = 0; unit < units_; ++unit) {
      const float* weights = middle.unit_weights(unit);
      const float* at = column(unit);
      for (int i = 0; i < inputs_; ++i) {
        if (std::memcmp(at + static_cast<std::size_t>(i) * lanes, weights + i, sizeof(float)) !=
            0) {
          update_unit(unit, weights);
          break;
        }
      }
    }
  }
  if (!repeats_known_) find_repeats(middle);
}

void ApproximatePanels::find_repeats(const Layer& middle) {
  repeats_.clear();
  const std::size_t bytes = std::size_t(inputs_) * sizeof(float);
  std::vector<std::pair<std::uint64_t, int>>& hashes = hashes_;
  hashes.clear();
  for (int unit = 0; unit < units_; ++unit)
    hashes.emplace_back(weights_hash(middle.unit_weights(unit), inputs_), unit);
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
      auto group = std::find_if(groups.begin(), groups.end(), [&](const std::pair<int, int>& g) {
        return std::memcmp(middle.unit_weights(g.first), middle.unit_weights(unit), bytes) == 0;
      });
      if (group == groups.end()) {
        groups.emplace_back(unit, 1);
      } else if (group->second++ >= kPicks) {
        repeats_.push_back(unit);
      }
    }
    first = last;
  }
  std::sort(repeats_.begin(), repeats_.end());
  repeats_known_ = true;
}

void ApproximatePanels::update_unit(int unit, const float* weights) {
  repeats_.clear();
  repeats_known_ = false;
  const int lanes = kernel_->panel_units;
  float* at = column(unit);
  bool finite = true;
  for (int i = 0; i < inputs_; ++i) {
    at[static_cast<std::size_t>(i) * lanes] = weights[i];
    finite = finite && std::isfinite(weights[i]);
  }
  unfinite_units_ += int(!finite) - int(unfinite_[static_cast<std::size_t>(unit)]);
  unfinite_[static_cast<std::size_t>(unit)] = !finite;
}

void ApproximatePanels::distances(const float* const* rows, int count, float* out,
                                  std::size_t stride, float* minima,
                                  std::size_t minima_stride) const {
  kernel_->panel_distances(weights_.data(), panel_count_, inputs_, rows, count, out, stride, minima,
                           minima_stride);
}

void ApproximatePanels::products(const float* const* rows, int count, float* out,
                                 std::size_t stride) const {
  kernel_->panel_products(weights_.data(), panel_count_, inputs_, rows, count, out, stride);
}

void ApproximatePanels::pair_distances(const float* const* weights, const float* const* rows,
                                       int count, float* out) const {
  kernel_->pair_distances(weights, rows, count, inputs_, out);
}

void ApproximatePanels::unit_distances(const float* weights, const float* const* rows, int count,
                                       float* out, std::size_t stride) const {
  kernel_->unit_distances(weights, inputs_, rows, count, out, stride);
}

}  // namespace qnet
