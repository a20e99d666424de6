// Squared distances in float arithmetic, fused multiply-add where the
// processor has it, summed in whatever order suits the vector registers.
// They are not the exact model's distances: DistanceBounds says how far from
// them those can lie, and only the units that a bound cannot rule out are
// then computed exactly.
#pragma once

#include <cstddef>
#include <vector>

#include "learn/recall.h"
#include "net/network.h"

namespace qnet {

// Units side by side in a panel: two vector registers' worth.
#if defined(__AVX512F__)
inline constexpr int kApproximatePanelUnits = 32;
#else
inline constexpr int kApproximatePanelUnits = 16;
#endif

class ApproximatePanels {
 public:
  // Units side by side in a panel, one value of each for every input.
  static constexpr int kPanelUnits = kApproximatePanelUnits;

  // Takes the weights of every unit of the layer, the bias weights left out.
  void load(const Layer& middle);
  // After learning has moved one unit's weights (bias excluded).
  void update_unit(int unit, const float* weights);

  int units() const { return units_; }
  int inputs() const { return inputs_; }
  // The length of a row of distances: the units rounded up to whole panels.
  int padded_units() const { return panel_count_ * kPanelUnits; }
  // The units whose weights repeat, bit for bit, those of `kPicks` or more
  // earlier units: the same distance as theirs from every input, so never
  // among recall's picks. Empty once a unit has moved since the load.
  const std::vector<int>& repeats() const { return repeats_; }

  // Every unit's distance from each of `count` input rows: row r of `out`
  // (stride floats apart, at least padded_units()) for rows[r].
  void distances(const float* const* rows, int count, float* out, std::size_t stride) const;

 private:
  void find_repeats(const Layer& middle);
  const float* panel(int index) const {
    return weights_.data() + static_cast<std::size_t>(index) * inputs_ * kPanelUnits;
  }

  int units_ = 0;
  int inputs_ = 0;
  int panel_count_ = 0;
  std::vector<float> weights_;  // [panel][input][unit in panel]
  std::vector<int> repeats_;
};

// The distance of one weight vector from each of `count` input rows, into
// out[r * stride].
void approximate_distances(const float* weights, int inputs, const float* const* rows, int count,
                           float* out, std::size_t stride);

}  // namespace qnet
