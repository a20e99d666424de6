// The exact distance kernel: the middle layer's weights laid out input by
// input for groups of units (tiles), so that one input value meets the
// weights of many units in vector registers. Each unit's sum is still taken
// in input order and rounded to float after every addition, so every distance
// has the bits of the plain computation, and every search picks the unit that
// the plain scan picks. This is what faster or approximate searches build on:
// whatever they skip, the units they settle on are measured here.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "fast/tiles/tile_kernels.h"
#include "net/network.h"
#include "platform/processors.h"

namespace qnet {

// An input row widened to double once, for every search over it.
class WideInput {
 public:
  // Room for rows of `count` values, so that assigning them takes no memory.
  void reserve(int count) { values_.resize(static_cast<std::size_t>(count)); }
  void assign(const float* input, int count) {
    if (values_.size() != static_cast<std::size_t>(count)) {
      values_.resize(static_cast<std::size_t>(count));
    }
    double* values = values_.data();
    bool finite = true;
    for (int i = 0; i < count; ++i) {
      values[i] = input[i];
      finite &= std::isfinite(input[i]);
    }
    finite_ = finite;
  }
  const double* values() const { return values_.data(); }
  bool finite() const { return finite_; }

 private:
  std::vector<double> values_;
  bool finite_ = true;
};

class PrototypeTiles {
 public:
  // The set of the kernel for a request; a narrower set always gives the
  // same results as a wider one.
  static Vectors chosen(Vectors requested);

  explicit PrototypeTiles(Vectors vectors = Vectors::kBest);
  // The tiles point into their own storage.
  PrototypeTiles(const PrototypeTiles&) = delete;
  PrototypeTiles& operator=(const PrototypeTiles&) = delete;

  // Makes the tiles hold the layer's weights (the bias weights left out),
  // rewriting only the units whose weights differ; takes memory only when
  // the layer's shape changes. Throws std::bad_alloc.
  void sync(const Layer& middle);
  // After learning has moved one unit's weights (unit-major, bias excluded).
  void update_unit(int unit, const float* weights);

  int units() const { return tiles_.units; }
  int inputs() const { return tiles_.inputs; }
  // Units in a tile; the tile of unit u is u / lanes().
  int lanes() const { return tiles_.lanes; }
  // With a single tile every search measures every unit: recall may as well
  // pick from all distances.
  bool single_tile() const { return tiles_.tile_count == 1; }

  // One unit's squared distance from the input.
  float distance(int unit, const WideInput& input) const;
  // Every unit's squared distance, out[u] for unit u.
  void distances(const WideInput& input, float* out) const;
  // Where there is a single tile: every lane's sum, out[u] for unit u and
  // room for lanes() of them.
  void tile_distances(const WideInput& input, float* out) const;
  // The unit the plain scan of all distances picks: the earliest of the
  // smallest, or unit 0 when its distance is NaN (no comparison with NaN
  // replaces the first unit, and no other NaN distance is ever picked). The
  // search starts in the tile of the hint (any unit); it is fastest when the
  // hint is near the input.
  int nearest(const WideInput& input, int hint) const;
  // The units among which recall's three picks fall, with their distances,
  // in unit order; their number (1 to 3). A unit outside them is never
  // picked: at every pick one of them is lower. Unit 0 with a NaN distance
  // comes alone, as it is then picked three times.
  int nearest_three(const WideInput& input, int hint, Candidate* out) const;

 private:
  // Where unit's weight of input 0 lies; input i's lies i * lanes() further.
  std::size_t column(int unit) const;
  // Whether unit 0's distance may be NaN for this input.
  bool unit_0_may_be_nan(const WideInput& input) const {
    return !unit_0_finite_ || !input.finite();
  }

  const tile_kernels::Table* kernel_;
  tile_kernels::Tiles tiles_{nullptr, 0, 0, 0, 0, 0, nullptr, nullptr};
  std::vector<double> storage_;
  // The tiles' start in storage_, on a cache line.
  double* storage_base_ = nullptr;
  bool unit_0_finite_ = true;
};

}  // namespace qnet
