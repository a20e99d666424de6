// The middle layer's weights laid out input by input for groups of units, so
// that one input value meets the weights of many units in vector registers.
// Each unit's sum is still taken in input order and rounded to float after
// every addition, so every distance has the bits of the plain computation.
#pragma once

#include <cstddef>
#include <vector>

#include "net/network.h"

namespace qnet {

// A middle unit with its squared distance from the input.
struct Candidate {
  int unit;
  float distance;
};

class PrototypeTiles {
 public:
  static constexpr int kLanes = 32;

  // Takes the weights of every unit of the layer, the bias weights left out.
  void load(const Layer& middle);
  // After learning has moved one unit's weights (unit-major, bias excluded).
  void update_unit(int unit, const float* weights);

  int units() const { return units_; }
  int inputs() const { return inputs_; }

  // Every unit's squared distance from the input.
  void distances(const float* input, float* out) const;
  // The unit a scan of all distances would choose: the smallest, the
  // earliest of equals (and unit 0 when its distance is NaN).
  int nearest(const float* input) const;
  // The same unit, found sooner when the hint (any unit) is near the input.
  int nearest(const float* input, int hint) const;
  // One unit's squared distance.
  float distance(int unit, const float* input) const;
  // The units among which recall's three picks fall, with their distances,
  // in unit order; their number (at most 3), or -1 when a distance is NaN,
  // since the picks then have no order to rely on.
  int nearest_three(const float* input, Candidate* out) const;

 private:
  const float* tile(int index) const {
    return weights_.data() + static_cast<std::size_t>(index) * inputs_ * kLanes;
  }

  int units_ = 0;
  int inputs_ = 0;
  int tile_count_ = 0;
  std::vector<float> weights_;  // [tile][input][lane]
};

}  // namespace qnet
