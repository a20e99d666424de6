#include "learn/prototype_tiles.h"

// Vectors pass between inline helpers of this file only, never across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <limits>

namespace qnet {
namespace {

#if defined(__AVX512F__)
// Eight floats widened into one register of eight doubles.
typedef __m256 Floats;
typedef __m512d Doubles;
inline Floats load(const float* from) {
  return _mm256_loadu_ps(from);
}
inline Doubles widen(Floats floats) {
  return _mm512_maskz_cvtps_pd(0xFF, floats);
}
inline Floats narrow(Doubles doubles) {
  return _mm512_maskz_cvtpd_ps(0xFF, doubles);
}
inline Doubles broadcast(double value) {
  return _mm512_set1_pd(value);
}
inline Doubles subtract(Doubles a, Doubles b) {
  return _mm512_sub_pd(a, b);
}
inline Doubles add(Doubles a, Doubles b) {
  return _mm512_add_pd(a, b);
}
inline Doubles multiply(Doubles a, Doubles b) {
  return _mm512_mul_pd(a, b);
}
inline Floats zeros() {
  return _mm256_setzero_ps();
}
inline bool all_greater(Floats floats, float bound) {
  return _mm256_cmp_ps_mask(floats, _mm256_set1_ps(bound), _CMP_GT_OQ) == 0xFF;
}
#else
// The same steps in the compiler's generic vectors, for any processor.
typedef float Floats __attribute__((vector_size(32)));
typedef double Doubles __attribute__((vector_size(64)));
inline Floats load(const float* from) {
  Floats floats;
  std::memcpy(&floats, from, sizeof floats);
  return floats;
}
inline Doubles widen(Floats floats) {
  return __builtin_convertvector(floats, Doubles);
}
inline Floats narrow(Doubles doubles) {
  return __builtin_convertvector(doubles, Floats);
}
inline Doubles broadcast(double value) {
  return Doubles{} + value;
}
inline Doubles subtract(Doubles a, Doubles b) {
  return a - b;
}
inline Doubles add(Doubles a, Doubles b) {
  return a + b;
}
inline Doubles multiply(Doubles a, Doubles b) {
  return a * b;
}
inline Floats zeros() {
  return Floats{};
}
inline bool all_greater(Floats floats, float bound) {
  for (int k = 0; k < 8; ++k) {
    if (!(floats[k] > bound)) return false;
  }
  return true;
}
#endif

constexpr int kChains = PrototypeTiles::kLanes / 8;
// How many inputs are added between two looks at whether a tile can still win.
constexpr int kCheckEvery = 16;

struct Sums {
  Floats lane[kChains];
};

// One step per input: sum = float(double(sum) + d * d), d = double(w) - double(v),
// for every lane at once.
inline void accumulate(const float* tile, const float* input, int begin, int end, Sums& sums) {
  // Locals, so the sums stay in registers: a vector type may alias the floats read.
  Floats sum[kChains];
  for (int c = 0; c < kChains; ++c)
    sum[c] = sums.lane[c];
  for (int i = begin; i < end; ++i) {
    const float* weights = tile + static_cast<std::size_t>(i) * PrototypeTiles::kLanes;
    Doubles value = broadcast(static_cast<double>(input[i]));
    for (int c = 0; c < kChains; ++c) {
      Doubles d = subtract(widen(load(weights + 8 * c)), value);
      sum[c] = narrow(add(widen(sum[c]), multiply(d, d)));
    }
  }
  for (int c = 0; c < kChains; ++c)
    sums.lane[c] = sum[c];
}

// True when no lane's partial sum is at or below the bound, so no unit of the
// tile can come out at or below it.
inline bool all_above(const Sums& sums, float bound) {
  for (int c = 0; c < kChains; ++c) {
    if (!all_greater(sums.lane[c], bound)) return false;
  }
  return true;
}

inline float lane_value(const Sums& sums, int lane) {
  return sums.lane[lane / 8][lane % 8];
}

// Sums a tile to the end, or until every lane exceeds the bound (then false).
inline bool sum_tile(const float* tile, const float* input, int inputs, float bound, Sums& sums) {
  for (int c = 0; c < kChains; ++c)
    sums.lane[c] = zeros();
  for (int begin = 0; begin < inputs; begin += kCheckEvery) {
    int end = begin + kCheckEvery < inputs ? begin + kCheckEvery : inputs;
    accumulate(tile, input, begin, end, sums);
    if (end < inputs && all_above(sums, bound)) return false;
  }
  return true;
}

}  // namespace

void PrototypeTiles::load(const Layer& middle) {
  units_ = middle.unit_count;
  inputs_ = middle.weights_per_unit - 1;
  tile_count_ = (units_ + kLanes - 1) / kLanes;
  weights_.assign(static_cast<std::size_t>(tile_count_) * inputs_ * kLanes, 0.0f);
  for (int unit = 0; unit < units_; ++unit)
    update_unit(unit, middle.unit_weights(unit));
}

void PrototypeTiles::update_unit(int unit, const float* weights) {
  float* column =
      weights_.data() + static_cast<std::size_t>(unit / kLanes) * inputs_ * kLanes + unit % kLanes;
  for (int i = 0; i < inputs_; ++i)
    column[static_cast<std::size_t>(i) * kLanes] = weights[i];
}

void PrototypeTiles::distances(const float* input, float* out) const {
  Sums sums;
  for (int t = 0; t < tile_count_; ++t) {
    sum_tile(tile(t), input, inputs_, std::numeric_limits<float>::infinity(), sums);
    for (int lane = 0; lane < kLanes && t * kLanes + lane < units_; ++lane) {
      out[t * kLanes + lane] = lane_value(sums, lane);
    }
  }
}

int PrototypeTiles::nearest(const float* input) const {
  return nearest(input, 0);
}

int PrototypeTiles::nearest(const float* input, int hint) const {
  // The scan starts from unit 0 and no comparison with NaN replaces it: a NaN
  // distance of unit 0 wins, any other never does. So unit 0 is measured in
  // full, and a unit given up on once it passes the best may be NaN in the end.
  float best = distance(0, input);
  if (std::isnan(best)) return 0;
  int winner = 0;
  const float hinted = distance(hint, input);
  if (hinted < best) {
    winner = hint;
    best = hinted;
  }
  // A unit given up on already exceeds the best, and sums never decrease.
  Sums sums;
  for (int t = 0; t < tile_count_; ++t) {
    if (!sum_tile(tile(t), input, inputs_, best, sums)) continue;
    for (int lane = 0; lane < kLanes && t * kLanes + lane < units_; ++lane) {
      float value = lane_value(sums, lane);
      int unit = t * kLanes + lane;
      // Ties go to the earlier unit, as in the scan.
      if (value < best || (value == best && unit < winner)) {
        winner = unit;
        best = value;
      }
    }
  }
  return winner;
}

float PrototypeTiles::distance(int unit, const float* input) const {
  const float* column =
      weights_.data() + static_cast<std::size_t>(unit / kLanes) * inputs_ * kLanes + unit % kLanes;
  float sum = 0.0f;
  for (int i = 0; i < inputs_; ++i) {
    double difference = double(column[static_cast<std::size_t>(i) * kLanes]) - double(input[i]);
    sum = float(double(sum) + difference * difference);
  }
  return sum;
}

int PrototypeTiles::nearest_three(const float* input, Candidate* out) const {
  // The three smallest (distance, unit) pairs so far, in that order. A unit
  // outside them is never picked: at every pick one of them is still lower.
  Candidate best[3];
  int count = 0;
  Sums sums;
  for (int t = 0; t < tile_count_; ++t) {
    float bound = count == 3 ? best[2].distance : std::numeric_limits<float>::infinity();
    if (!sum_tile(tile(t), input, inputs_, bound, sums)) continue;
    for (int lane = 0; lane < kLanes && t * kLanes + lane < units_; ++lane) {
      Candidate candidate{t * kLanes + lane, lane_value(sums, lane)};
      if (std::isnan(candidate.distance)) return -1;
      if (count == 3 && !(candidate.distance < best[2].distance)) continue;
      int at = count < 3 ? count++ : 2;
      while (at > 0 && candidate.distance < best[at - 1].distance) {
        best[at] = best[at - 1];
        --at;
      }
      best[at] = candidate;
    }
  }
  // Back into unit order, the order in which recall scans.
  for (int i = 0; i < count; ++i)
    out[i] = best[i];
  for (int i = 1; i < count; ++i) {
    Candidate moving = out[i];
    int at = i;
    while (at > 0 && out[at - 1].unit > moving.unit) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = moving;
  }
  return count;
}

}  // namespace qnet
