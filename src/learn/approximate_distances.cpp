#include "learn/approximate_distances.h"

// Vectors pass between inline helpers of this file only, never across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__AVX512F__) || defined(__AVX__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qnet {
namespace {

#if defined(__AVX512F__)
typedef float Vector __attribute__((vector_size(64)));
#else
typedef float Vector __attribute__((vector_size(32)));
#endif
constexpr int kLanes = sizeof(Vector) / sizeof(float);
constexpr int kVectors = ApproximatePanels::kPanelUnits / kLanes;
// Patterns whose distances one pass over a panel's weights computes.
constexpr int kTileRows = kVectors * kLanes >= 32 ? 8 : 6;
// A block of panels that stays in the second-level cache while every row of
// the batch passes over it.
constexpr std::size_t kBlockBytes = 192 * 1024;

inline Vector broadcast(float value) {
#if defined(__AVX512F__)
  return (Vector)_mm512_set1_ps(value);
#elif defined(__AVX__)
  return (Vector)_mm256_set1_ps(value);
#else
  return Vector{} + value;
#endif
}

inline Vector load(const float* from) {
  Vector vector;
  std::memcpy(&vector, from, sizeof vector);
  return vector;
}

inline void store(float* to, Vector vector) {
  std::memcpy(to, &vector, sizeof vector);
}

// sum + d * d, rounded once where the processor fuses the two.
inline Vector add_square(Vector sum, Vector d) {
#if defined(__AVX512F__)
  return (Vector)_mm512_fmadd_ps((__m512)d, (__m512)d, (__m512)sum);
#elif defined(__FMA__)
  return (Vector)_mm256_fmadd_ps((__m256)d, (__m256)d, (__m256)sum);
#else
  return sum + d * d;
#endif
}

// Distances of `Rows` input rows from the units of one panel.
template <int Rows>
inline void panel_tile(const float* panel, const float* const* rows, int inputs, float* out,
                       std::size_t stride) {
  Vector sum[Rows][kVectors];
  for (int r = 0; r < Rows; ++r) {
    for (int v = 0; v < kVectors; ++v)
      sum[r][v] = Vector{};
  }
  for (int i = 0; i < inputs; ++i) {
    const float* weights = panel + static_cast<std::size_t>(i) * ApproximatePanels::kPanelUnits;
    Vector weight[kVectors];
    for (int v = 0; v < kVectors; ++v)
      weight[v] = load(weights + v * kLanes);
    for (int r = 0; r < Rows; ++r) {
      const Vector value = broadcast(rows[r][i]);
      for (int v = 0; v < kVectors; ++v)
        sum[r][v] = add_square(sum[r][v], weight[v] - value);
    }
  }
  for (int r = 0; r < Rows; ++r) {
    for (int v = 0; v < kVectors; ++v)
      store(out + r * stride + v * kLanes, sum[r][v]);
  }
}

template <int Rows>
void rows_tile(const float* panel, const float* const* rows, int count, int inputs, float* out,
               std::size_t stride) {
  if (count == Rows) {
    panel_tile<Rows>(panel, rows, inputs, out, stride);
  } else if constexpr (Rows > 1) {
    rows_tile<Rows - 1>(panel, rows, count, inputs, out, stride);
  }
}

}  // namespace

void ApproximatePanels::load(const Layer& middle) {
  units_ = middle.unit_count;
  inputs_ = middle.weights_per_unit - 1;
  panel_count_ = (units_ + kPanelUnits - 1) / kPanelUnits;
  // Units past the last are zeros: their distances are computed and never read.
  weights_.assign(static_cast<std::size_t>(panel_count_) * inputs_ * kPanelUnits, 0.0f);
  for (int unit = 0; unit < units_; ++unit)
    update_unit(unit, middle.unit_weights(unit));
  find_repeats(middle);
}

void ApproximatePanels::find_repeats(const Layer& middle) {
  repeats_.clear();
  const std::size_t bytes = std::size_t(inputs_) * sizeof(float);
  std::vector<std::pair<std::uint64_t, int>> hashes;
  hashes.reserve(static_cast<std::size_t>(units_));
  for (int unit = 0; unit < units_; ++unit) {
    const unsigned char* byte = reinterpret_cast<const unsigned char*>(middle.unit_weights(unit));
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t k = 0; k < bytes; ++k)
      hash = (hash ^ byte[k]) * 1099511628211u;
    hashes.emplace_back(hash, unit);
  }
  // Units of equal hashes side by side, in unit order.
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::pair<int, int>> groups;  // (first unit, members so far)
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
}

void ApproximatePanels::update_unit(int unit, const float* weights) {
  repeats_.clear();
  float* column = weights_.data() +
                  static_cast<std::size_t>(unit / kPanelUnits) * inputs_ * kPanelUnits +
                  unit % kPanelUnits;
  for (int i = 0; i < inputs_; ++i)
    column[static_cast<std::size_t>(i) * kPanelUnits] = weights[i];
}

void ApproximatePanels::distances(const float* const* rows, int count, float* out,
                                  std::size_t stride) const {
  const std::size_t panel_bytes = std::size_t(inputs_) * kPanelUnits * sizeof(float);
  const int block =
      std::max<int>(1, static_cast<int>(kBlockBytes / std::max<std::size_t>(1, panel_bytes)));
  for (int first = 0; first < panel_count_; first += block) {
    const int last = std::min(panel_count_, first + block);
    for (int r = 0; r < count; r += kTileRows) {
      const int rows_here = std::min(kTileRows, count - r);
      for (int p = first; p < last; ++p) {
        rows_tile<kTileRows>(panel(p), rows + r, rows_here, inputs_,
                             out + r * stride + std::size_t(p) * kPanelUnits, stride);
      }
    }
  }
}

namespace {

// One weight vector's distances from `Rows` rows: the inputs across the
// lanes, the lanes added at the end.
template <int Rows>
void unit_rows(const float* weights, int inputs, const float* const* rows, float* out,
               std::size_t stride) {
  Vector sum[Rows];
  for (int k = 0; k < Rows; ++k)
    sum[k] = Vector{};
  int i = 0;
  for (; i + kLanes <= inputs; i += kLanes) {
    const Vector weight = load(weights + i);
    for (int k = 0; k < Rows; ++k)
      sum[k] = add_square(sum[k], weight - load(rows[k] + i));
  }
  for (int k = 0; k < Rows; ++k) {
    float total = 0.0f;
    for (int lane = 0; lane < kLanes; ++lane)
      total += sum[k][lane];
    for (int j = i; j < inputs; ++j) {
      const float d = weights[j] - rows[k][j];
      total += d * d;
    }
    out[k * stride] = total;
  }
}

template <int Rows>
void unit_tile(const float* weights, int inputs, const float* const* rows, int count, float* out,
               std::size_t stride) {
  if (count == Rows) {
    unit_rows<Rows>(weights, inputs, rows, out, stride);
  } else if constexpr (Rows > 1) {
    unit_tile<Rows - 1>(weights, inputs, rows, count, out, stride);
  }
}

}  // namespace

void approximate_distances(const float* weights, int inputs, const float* const* rows, int count,
                           float* out, std::size_t stride) {
  constexpr int kRows = 4;
  for (int r = 0; r < count; r += kRows) {
    unit_tile<kRows>(weights, inputs, rows + r, std::min(kRows, count - r), out + r * stride,
                     stride);
  }
}

}  // namespace qnet
