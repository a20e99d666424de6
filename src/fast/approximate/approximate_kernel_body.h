// The approximate kernels, written once over a set of vector operations V
// and compiled once for each instruction set by the files
// approximate_kernel_*.cpp. Everything here has internal linkage and nothing
// comes from the standard library: an inline function compiled with one
// set's instructions must never be linked in where another set's is wanted.
//
// V is one of the sets of approximate_vectors.h.
#pragma once

#include "fast/approximate/approximate_kernels.h"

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

// What a panel's sums add at each input: the square of the difference for
// distances, the product for projections.
struct Squares {
  template <class V>
  static typename V::Vector add(typename V::Vector sum, typename V::Vector weight,
                                typename V::Vector value) {
    return V::add_square(sum, V::subtract(weight, value));
  }
};
struct Products {
  template <class V>
  static typename V::Vector add(typename V::Vector sum, typename V::Vector weight,
                                typename V::Vector value) {
    return V::multiply_add(sum, weight, value);
  }
};

// The sums of `Rows` rows over the units of one panel; with minima, each
// row's smallest into minima[r * minima_stride], NaN where a sum is.
template <class V, class Sum, int Rows>
void panel_tile(const float* panel, const float* const* rows, int inputs, float* out,
                std::size_t stride, float* minima, std::size_t minima_stride) {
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
        sum[r][v] = Sum::template add<V>(sum[r][v], weight[v], value);
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < kPanelVectors; ++v)
      V::store(out + r * stride + v * V::kLanes, sum[r][v]);
  }
  if (minima != nullptr) {
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      typename V::Vector least = sum[r][0];
      bool unordered = false;
#pragma GCC unroll 4
      for (int v = 1; v < kPanelVectors; ++v) {
        unordered = unordered || V::unordered(sum[r][0], sum[r][v]);
        least = V::lesser(least, sum[r][v]);
      }
      minima[r * minima_stride] = unordered ? __builtin_nanf("") : V::smallest_lane(least);
    }
  }
}

template <int Count>
struct RowCount {
  static constexpr int kCount = Count;
};

// job(RowCount<count>{}) for a count from 1 to Most, so that each count has
// its sums in registers.
template <int Most, class Job>
void with_rows(int count, Job job) {
  if (count == Most) {
    job(RowCount<Most>{});
  } else if constexpr (Most > 1) {
    with_rows<Most - 1>(count, job);
  }
}

template <class V, class Sum>
void panel_sums(const float* panels, int panel_count, int inputs, const float* const* rows,
                int count, float* out, std::size_t stride, float* minima,
                std::size_t minima_stride) {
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
        with_rows<kRows>(rows_here, [&](auto tile) {
          panel_tile<V, Sum, decltype(tile)::kCount>(
              panels + p * panel_floats, rows + r, inputs,
              out + r * stride + static_cast<std::size_t>(p) * panel_units<V>(), stride,
              minima != nullptr ? minima + r * minima_stride + p : nullptr, minima_stride);
        });
      }
    }
  }
}

template <class V>
void panel_distances(const float* panels, int panel_count, int inputs, const float* const* rows,
                     int count, float* out, std::size_t stride, float* minima,
                     std::size_t minima_stride) {
  panel_sums<V, Squares>(panels, panel_count, inputs, rows, count, out, stride, minima,
                         minima_stride);
}

template <class V>
void panel_products(const float* panels, int panel_count, int inputs, const float* const* rows,
                    int count, float* out, std::size_t stride) {
  panel_sums<V, Products>(panels, panel_count, inputs, rows, count, out, stride, nullptr, 0);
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
    // In a tree: lane after lane would wait on each addition in turn.
    float total = V::total(sum[k]);
    for (int j = i; j < inputs; ++j) {
      const float d = weights[j] - rows[k][j];
      total += d * d;
    }
    out[k * stride] = total;
  }
}

template <class V>
void unit_distances(const float* weights, int inputs, const float* const* rows, int count,
                    float* out, std::size_t stride) {
  constexpr int kRows = 4;
  for (int r = 0; r < count; r += kRows) {
    with_rows<kRows>(count - r > kRows ? kRows : count - r, [&](auto tile) {
      unit_rows<V, decltype(tile)::kCount>(weights, inputs, rows + r, out + r * stride, stride);
    });
  }
}

// The distances of `Pairs` pairs, each its own weights and row: the inputs
// across the lanes, the pairs' sums advancing side by side.
template <class V, int Pairs>
void pair_rows(const float* const* weights, const float* const* rows, int inputs, float* out) {
  typename V::Vector sum[Pairs];
#pragma GCC unroll 8
  for (int k = 0; k < Pairs; ++k)
    sum[k] = V::zero();
  int i = 0;
  for (; i + V::kLanes <= inputs; i += V::kLanes) {
#pragma GCC unroll 8
    for (int k = 0; k < Pairs; ++k)
      sum[k] = V::add_square(sum[k], V::subtract(V::load(weights[k] + i), V::load(rows[k] + i)));
  }
  for (int k = 0; k < Pairs; ++k) {
    float total = V::total(sum[k]);
    for (int j = i; j < inputs; ++j) {
      const float d = weights[k][j] - rows[k][j];
      total += d * d;
    }
    out[k] = total;
  }
}

template <class V>
void pair_distances(const float* const* weights, const float* const* rows, int count, int inputs,
                    float* out) {
  constexpr int kPairs = 8;
  for (int k = 0; k < count; k += kPairs) {
    with_rows<kPairs>(count - k > kPairs ? kPairs : count - k, [&](auto tile) {
      pair_rows<V, decltype(tile)::kCount>(weights + k, rows + k, inputs, out + k);
    });
  }
}

template <class V>
constexpr Table table() {
  return Table{panel_units<V>(), &panel_distances<V>, &unit_distances<V>, &pair_distances<V>,
               &panel_products<V>};
}

}  // namespace
}  // namespace qnet::approximate_kernels
