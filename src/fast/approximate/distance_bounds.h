// Bound and verify: from approximate squared distances (approximate_distances.h)
// the units that may still be the winner, or among recall's three picks, by
// the exact model's distances; only those need the exact distance, and the
// picks made from them are the plain scan's, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qnet {

// The exact model's squared distance of weights[k] from rows[k], for every k:
// the plain loop's sum, bit for bit. Several sums advance side by side, since
// each waits on its own roundings at every input.
void exact_distances(const float* const* weights, const float* const* rows, int count, int inputs,
                     float* out);

class DistanceBounds {
 public:
  // For vectors of `inputs` values, 1 to 32767 of them.
  explicit DistanceBounds(int inputs);

  // Bounds on the exact model's distance for a pair whose approximate
  // distance is given (finite).
  double upper(float approximate) const;
  // The smallest approximate distance above which a pair's exact distance
  // is certainly above `bound`.
  float limit(double bound) const;

  // The units, in unit order, that may be among the `wanted` nearest (1 for
  // the winner, 3 for recall) by the exact model's distances: every other
  // unit is farther than `wanted` of these. Their number, or -1 when the
  // bounds cannot decide: an approximate distance is NaN (a NaN or an
  // infinite weight or input), or the distances are too large for the
  // exact model to hold them without overflow.
  int candidates(const float* approximate, int units, int wanted, int* out) const;
  // The same from distances in panels of panel_units units, where minima[p]
  // is the smallest of panel p's: only the panels that can hold a candidate
  // are read. No distance may be NaN.
  int candidates(const float* approximate, const float* minima, int panel_units, int units,
                 int wanted, int* out) const;

  // The indices m in [first, last) of values[m] not above `limit`, in order,
  // into out; their number.
  static int at_most(const float* values, int first, int last, float limit, int* out);
  // The least of `count` values, NaN when one is.
  static float least(const float* values, int count);
  // The same of the values whose bit in `left_out` (the first value's the
  // lowest) is clear; count at most 64.
  static float least_but(const float* values, int count, std::uint64_t left_out);

  // A real sum of squares of `inputs` terms above which the exact model's
  // distance of such a pair is certainly above `bound`.
  double least_sum(double bound) const;
  // The smallest approximate distance above which the real sum of the
  // squares of the rounded differences is certainly above `sum`.
  float sum_limit(double sum) const;

 private:
  double grow_;
  double shrink_;
  double absolute_;
  // The exact model's part of shrink_, the approximation's part of grow_.
  double exact_shrink_;
  double approximate_grow_;
};

}  // namespace qnet
