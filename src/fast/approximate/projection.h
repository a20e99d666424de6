// The middle layer's weights projected onto a few principal directions of
// the units: a distance can only shrink in projection, so a short sum over
// the directions bounds every unit's distance from below, and the units it
// puts beyond the third nearest need no distance of their own.
//
// The directions are whatever the last search found (the bound holds for
// any); only their quality, and so what the bound rules out, depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast/approximate/approximate_distances.h"
#include "fast/approximate/distance_bounds.h"
#include "net/network.h"

namespace qnet {

class Projection {
 public:
  explicit Projection(Vectors vectors = Vectors::kBest);

  // The directions a layer of `inputs` inputs is projected onto, 0 where a
  // projection could not pay: its sums would cost most of a distance.
  static int directions_for(int inputs);

  // Makes the projection hold the layer's weights, where the rows each
  // thread is about to evaluate repay it (else it is left unusable): the
  // directions found again when the layer's shape changed or most units
  // moved since they were found, each moved unit projected again. Throws
  // std::bad_alloc.
  void sync(const Layer& middle, std::int64_t patterns_a_thread);
  // Whether the bound may be used: the layer has directions and every unit's
  // projection is finite.
  bool usable() const { return usable_; }
  int directions() const { return directions_; }
  // The length of a projected row.
  std::size_t row_length() const { return static_cast<std::size_t>(basis_.padded_units()); }

  // The projections of `count` rows into out[r * row_length()], and for
  // each the allowance for their roundings, negative where a projection is
  // not finite (the row cannot be bounded so).
  void project(const float* const* rows, int count, float* out, double* allowances) const;
  // The units' projections, in panels.
  const ApproximatePanels& units() const { return projected_; }
  // The approximate projected distance above which a unit is certainly
  // farther from a row (with that allowance) than `bound` by the exact
  // model's distance.
  float limit(double bound, double allowance) const;
  // Above the largest singular value of the directions' matrix, and above
  // every unit's allowance.
  double spread() const { return spread_; }
  double unit_allowance() const { return unit_allowance_; }

 private:
  void find_directions(const Layer& middle);
  void project_units(const Layer& middle, const std::vector<int>& units);

  Vectors vectors_;
  int directions_ = 0;
  int inputs_ = 0;
  int units_ = 0;
  bool usable_ = false;
  // Whether the units' projections as they stand bound: all finite.
  bool bounded_ = false;
  // The directions as a layer of units (bias 0) and in panels.
  Layer basis_layer_;
  ApproximatePanels basis_;
  // The units' projections as a layer and in panels.
  Layer projected_layer_;
  ApproximatePanels projected_;
  // The weights each unit was projected from, [unit][input].
  std::vector<float> source_;
  std::vector<double> unit_norms_;
  std::vector<unsigned char> unit_finite_;
  int moved_since_directions_ = 0;
  // Bounds for the exact distances and for the projected sums.
  DistanceBounds exact_{1};
  DistanceBounds projected_sums_{1};
  // Above the largest singular value of the directions' matrix, and above
  // its Frobenius norm.
  double spread_ = 0.0;
  double frobenius_ = 0.0;
  // The largest allowance of a unit's projection.
  double unit_allowance_ = 0.0;
  // Scratch.
  std::vector<float> scratch_;
  std::vector<const float*> pointers_;
};

}  // namespace qnet
