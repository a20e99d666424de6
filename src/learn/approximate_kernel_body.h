// The approximate kernels, written once over a set of vector operations V
// and compiled once for each instruction set by the files
// approximate_kernel_*.cpp. Everything here has internal linkage and nothing
// comes from the standard library: an inline function compiled with one
// set's instructions must never be linked in where another set's is wanted.
//
// V is one of the sets of approximate_vectors.h.
#pragma once

#include "learn/approximate_kernels.h"

namespace qnet::approximate_kernels {
namespace {

// Two vectors of units a panel.
constexpr int kPanelVectors = 2;
// A block of panels that stays in the second-level cache while every row of
// the batch passes over it.
constexpr std::size_t kBlockBytes = 192 * 1024;

template <class V>
constexpr int panel_units() {
  return kPanelVectors * V::kLanes;
}

// Rows whose distances one pass over a panel's weights computes: as many as
// the registers hold sums for.
template <class V>
constexpr int tile_rows() {
  return V::kLanes >= 16 ? 8 : 6;
}

// The distances of `Rows` rows from the units of one panel.
template <class V, int Rows>
void panel_tile(const float* panel, const float* const* rows, int inputs, float* out,
                std::size_t stride) {
  typename V::Vector sum[Rows][kPanelVectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < kPanelVectors; ++v)
      sum[r][v] = V::zero();
  }
  for (int i = 0; i < inputs; ++i) {
    const float* weights = panel + static_cast<long>(i) * panel_units<V>();
    typename V::Vector weight[kPanelVectors];
#pragma GCC unroll 4
    for (int v = 0; v < kPanelVectors; ++v)
      weight[v] = V::load(weights + v * V::kLanes);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      const typename V::Vector value = V::broadcast(rows[r] + i);
#pragma GCC unroll 4
      for (int v = 0; v < kPanelVectors; ++v)
        sum[r][v] = V::add_square(sum[r][v], V::subtract(weight[v], value));
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < kPanelVectors; ++v)
      V::store(out + r * stride + v * V::kLanes, sum[r][v]);
  }
}

template <class V, int Rows>
void rows_tile(const float* panel, const float* const* rows, int count, int inputs, float* out,
               std::size_t stride) {
  if (count == Rows) {
    panel_tile<V, Rows>(panel, rows, inputs, out, stride);
  } else if constexpr (Rows > 1) {
    rows_tile<V, Rows - 1>(panel, rows, count, inputs, out, stride);
  }
}

template <class V>
void panel_distances(const float* panels, int panel_count, int inputs, const float* const* rows,
                     int count, float* out, std::size_t stride) {
  constexpr int kRows = tile_rows<V>();
  const std::size_t panel_floats = static_cast<std::size_t>(inputs) * panel_units<V>();
  const std::size_t panel_bytes = panel_floats * sizeof(float);
  int block = panel_bytes > 0 ? static_cast<int>(kBlockBytes / panel_bytes) : 1;
  if (block < 1) block = 1;
  for (int first = 0; first < panel_count; first += block) {
    const int last = panel_count - first > block ? first + block : panel_count;
    for (int r = 0; r < count; r += kRows) {
      const int rows_here = count - r > kRows ? kRows : count - r;
      for (int p = first; p < last; ++p) {
        rows_tile<V, kRows>(panels + p * panel_floats, rows + r, rows_here, inputs,
                            out + r * stride + static_cast<std::size_t>(p) * panel_units<V>(),
                            stride);
      }
    }
  }
}

// One weight vector's distances from `Rows` rows: the inputs across the
// lanes, the lanes added at the end.
template <class V, int Rows>
void unit_rows(const float* weights, int inputs, const float* const* rows, float* out,
               std::size_t stride) {
  typename V::Vector sum[Rows];
#pragma GCC unroll 8
  for (int k = 0; k < Rows; ++k)
    sum[k] = V::zero();
  int i = 0;
  for (; i + V::kLanes <= inputs; i += V::kLanes) {
    const typename V::Vector weight = V::load(weights + i);
#pragma GCC unroll 8
    for (int k = 0; k < Rows; ++k)
      sum[k] = V::add_square(sum[k], V::subtract(weight, V::load(rows[k] + i)));
  }
  for (int k = 0; k < Rows; ++k) {
    float total = 0.0f;
    for (int lane = 0; lane < V::kLanes; ++lane)
      total += V::lane(sum[k], lane);
    for (int j = i; j < inputs; ++j) {
      const float d = weights[j] - rows[k][j];
      total += d * d;
    }
    out[k * stride] = total;
  }
}

template <class V, int Rows>
void unit_tile(const float* weights, int inputs, const float* const* rows, int count, float* out,
               std::size_t stride) {
  if (count == Rows) {
    unit_rows<V, Rows>(weights, inputs, rows, out, stride);
  } else if constexpr (Rows > 1) {
    unit_tile<V, Rows - 1>(weights, inputs, rows, count, out, stride);
  }
}

template <class V>
void unit_distances(const float* weights, int inputs, const float* const* rows, int count,
                    float* out, std::size_t stride) {
  constexpr int kRows = 4;
  for (int r = 0; r < count; r += kRows) {
    unit_tile<V, kRows>(weights, inputs, rows + r, count - r > kRows ? kRows : count - r,
                        out + r * stride, stride);
  }
}

template <class V>
constexpr Table table() {
  return Table{panel_units<V>(), &panel_distances<V>, &unit_distances<V>};
}

}  // namespace
}  // namespace qnet::approximate_kernels
