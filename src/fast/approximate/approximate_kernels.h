// The vector kernels behind ApproximatePanels, one table for each instruction
// set; each table is compiled in a file of its own with that set's flags and
// is called only on a processor that has the set. Their sums differ from one
// set to another (fused or not, in other orders); the bounds hold for all.
#pragma once

#include <cstddef>

namespace qnet::approximate_kernels {

struct Table {
  // Units side by side in a panel; 0 for a set this build could not compile.
  int panel_units;
  // Every unit's distance from each of `count` rows: the panels laid out
  // [panel][input][unit in panel], row r of out (stride floats apart) for
  // rows[r]; where minima is given, the smallest of panel p's distances from
  // row r in minima[r * minima_stride + p] (NaN where one of them is).
  void (*panel_distances)(const float* panels, int panel_count, int inputs,
                          const float* const* rows, int count, float* out, std::size_t stride,
                          float* minima, std::size_t minima_stride);
  // One weight vector's distance from each of `count` rows, into out[r * stride].
  void (*unit_distances)(const float* weights, int inputs, const float* const* rows, int count,
                         float* out, std::size_t stride);
  // The distance of weights[k] from rows[k] into out[k], for each of `count` pairs.
  void (*pair_distances)(const float* const* weights, const float* const* rows, int count,
                         int inputs, float* out);
  // As panel_distances, the products in place of the squared differences:
  // each unit's weights times each row, summed.
  void (*panel_products)(const float* panels, int panel_count, int inputs, const float* const* rows,
                         int count, float* out, std::size_t stride);
};

extern const Table kPortable;
extern const Table kAvx2;
extern const Table kAvx512;

}  // namespace qnet::approximate_kernels
