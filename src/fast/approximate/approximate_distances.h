// Squared distances in float arithmetic, fused multiply-add where the
// processor has it, summed in whatever order suits the vector registers.
// They are not the exact model's distances: DistanceBounds says how far from
// them those can lie, and only the units that a bound cannot rule out are
// then computed exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fast/approximate/approximate_kernels.h"
#include "fast/tiles/prototype_tiles.h"
#include "learn/recall.h"
#include "net/network.h"

namespace qnet {

class ApproximatePanels {
 public:
  // The set of the kernels for a request; every set's distances keep within
  // the same bounds.
  static Vectors chosen(Vectors requested);

  explicit ApproximatePanels(Vectors vectors = Vectors::kBest);

  // Makes the panels hold the layer's weights (the bias weights left out),
  // rewriting only the units whose weights differ; takes memory only when
  // the layer's shape changes. Throws std::bad_alloc.
  void sync(const Layer& middle);
  // After learning has moved one unit's weights (bias excluded).
  void update_unit(int unit, const float* weights);
  // The same as update_unit for threads that share the panels, each writing
  // units of its own panels: forget_repeats() once, before they start.
  void write_unit(int unit, const float* weights);
  void forget_repeats();

  int units() const { return units_; }
  int inputs() const { return inputs_; }
  // The length of a row of distances: the units rounded up to whole panels.
  int padded_units() const { return panel_count_ * kernel_->panel_units; }
  int panel_count() const { return panel_count_; }
  int panel_units() const { return kernel_->panel_units; }
  // The units whose weights repeat, bit for bit, those of `kPicks` or more
  // earlier units: the same distance as theirs from every input, so never
  // among recall's picks. Empty from a unit's move to the next sync.
  const std::vector<int>& repeats() const { return repeats_; }

  // Every unit's distance from each of `count` input rows: row r of `out`
  // (stride floats apart, at least padded_units()) for rows[r]; with minima,
  // the smallest distance of each panel's units from row r at
  // minima[r * minima_stride + panel], NaN where one of them is.
  void distances(const float* const* rows, int count, float* out, std::size_t stride,
                 float* minima = nullptr, std::size_t minima_stride = 0) const;
  // The same for the units of panels [first, last) alone, into their columns of `out`
  // (and of minima).
  void panel_distances(int first, int last, const float* const* rows, int count, float* out,
                       std::size_t stride, float* minima = nullptr,
                       std::size_t minima_stride = 0) const;
  // Each unit's weights times each row, summed, laid out as distances are.
  void products(const float* const* rows, int count, float* out, std::size_t stride) const;
  // The distance of weights[k] (inputs() of them) from rows[k] into out[k].
  void pair_distances(const float* const* weights, const float* const* rows, int count,
                      float* out) const;
  // The distance of one weight vector (unit-major, inputs() of them) from
  // each of `count` input rows, into out[r * stride].
  void unit_distances(const float* weights, const float* const* rows, int count, float* out,
                      std::size_t stride) const;
  // The distances of `count` weight vectors (inputs() each) from each of
  // `row_count` rows, as distances() computes a panel's: weights[k]'s from
  // rows[r] at out[r * stride + k]. They are laid out in panels in `scratch`
  // first, which holds scratch_floats(count) floats, as does a row of out.
  std::size_t scratch_floats(int count) const;
  void vector_distances(const float* const* weights, int count, const float* const* rows,
                        int row_count, float* out, std::size_t stride, float* scratch) const;

 private:
  void find_repeats(const Layer& middle);
  float* column(int unit) {
    const int lanes = kernel_->panel_units;
    return weights_.data() + static_cast<std::size_t>(unit / lanes) * inputs_ * lanes +
           unit % lanes;
  }

  const approximate_kernels::Table* kernel_;
  int units_ = 0;
  int inputs_ = 0;
  int panel_count_ = 0;
  std::vector<float> weights_;  // [panel][input][unit in panel]
  std::vector<int> repeats_;
  bool repeats_known_ = false;
  // Scratch of find_repeats: (hash, unit), (first unit, members so far).
  std::vector<std::pair<std::uint64_t, int>> hashes_;
  std::vector<std::pair<int, int>> groups_;
};

}  // namespace qnet
