#include "fast/approximate/distance_bounds.h"

// Vectors pass between inline helpers of this file only, never across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "learn/arithmetic.h"

namespace qnet {

// How far the exact model's distance D can lie from an approximate one A.
//
// Let w and x be n finite floats, t_i = (w_i - x_i)^2 and T = sum t_i in real
// arithmetic; u = 2^-24 and v = 2^-53 are the unit roundoffs of float and
// double. A rounding to float of r is r(1 + d) with |d| <= u in the normal
// range and r + e with |e| <= 2^-150 in the subnormal range.
//
// The exact model. double(w_i) - double(x_i) and its square are rounded to
// double only, and neither underflows there (|w_i - x_i| is 0 or at least
// 2^-149): the square is t_i (1 + a)(1 + b)(1 + c), |a|, |b|, |c| <= v. Each
// step float(double(s) + q) rounds a sum of nonnegative values once to double
// and once to float, a factor within 1 -+ eps, eps = u + v + uv, and adds at
// most 2^-150 when the result is subnormal. A term passes through at most n
// steps, and a later step can at most double an absolute error, so
//     (1-v)^3 (1-eps)^n T - tau  <=  D  <=  (1+v)^3 (1+eps)^n T + tau,
//     tau = n 2^-149.
//
// The approximate kernels round w_i - x_i to float (exactly, if subnormal)
// and add the squares in float in any order, fused or not. Adding a zero is
// exact, and so is a sum of two nonnegative floats that is subnormal; so a
// square is rounded once as a product (or as part of a fused addition) and
// then at most n - 1 times, once for each addition that meets another
// nonzero term, whatever the order. With the difference, which enters
// squared, that is n + 2 factors 1 -+ u, and at most n products or fused
// additions that round a subnormal result:
//     (1-u)^(n+2) T - tau  <=  A  <=  (1+u)^(n+2) T + tau.
//
// T eliminated:
//     D <= grow (A + tau) + tau,    grow = (1+v)^3 (1+eps)^n / (1-u)^(n+2),
//     D >= shrink (A - tau) - tau,  shrink = (1-v)^3 (1-eps)^n / (1+u)^(n+2),
// about 1 -+ (2n + 2) u: within 1e-4 of the distance at 784 inputs, 8e-6 at
// 64. The bounds are evaluated in double with grow and shrink widened by
// 2^-40 and tau doubled, which covers the roundings of their own evaluation.
//
// The factors apart: a real sum T above (B + tau) / ((1-v)^3 (1-eps)^n)
// puts D above B, and an approximation A above (1+u)^(n+2) T' + tau puts
// the real sum of its (rounded) differences' squares above T'.
//
// Overflow: while a bound stays below 2^127 the exact model's sums, never
// above their last one, stay finite. An approximate sum that overflows
// (A = inf) had a partial sum of at least about 2^128, so T and then D are
// above 2^127.9 (n <= 32767): past any bound that is used.
namespace {

constexpr double kFloatRoundoff = 0x1p-24;
constexpr double kDoubleRoundoff = 0x1p-53;
constexpr double kEvaluationMargin = 0x1p-40;
constexpr double kLargestBound = 0x1p127;

typedef float Floats __attribute__((vector_size(32)));
typedef int Ints __attribute__((vector_size(32)));
constexpr int kLanes = sizeof(Floats) / sizeof(float);

inline Floats load(const float* from) {
  Floats floats;
  std::memcpy(&floats, from, sizeof floats);
  return floats;
}

inline Floats lesser(Floats a, Floats b) {
  return a < b ? a : b;
}

inline Floats greater(Floats a, Floats b) {
  return a < b ? b : a;
}

inline bool any(Ints mask) {
#if defined(__AVX__)
  return _mm256_movemask_ps((__m256)mask) != 0;
#else
  for (int k = 0; k < kLanes; ++k) {
    if (mask[k] != 0) return true;
  }
  return false;
#endif
}

// The wanted-th smallest (wanted 1 to 3) of the values taken, NaN when one
// is NaN: the three smallest of each lane, then of the lanes and the rest.
class Smallest {
 public:
  explicit Smallest(int wanted) : wanted_(wanted) {}

  void take(const float* values, int count) {
    int m = 0;
    for (; m + kLanes <= count; m += kLanes) {
      Floats value = load(values + m);
      unordered_ |= value != value;
      for (int k = 0; k < wanted_; ++k) {
        const Floats kept = lesser(best_[k], value);
        value = greater(best_[k], value);
        best_[k] = kept;
      }
    }
    for (; m < count; ++m)
      take_one(values[m]);
  }

  float result() {
    if (any(unordered_) || nan_) return std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < wanted_; ++k) {
      for (int lane = 0; lane < kLanes; ++lane)
        take_one(best_[k][lane]);
    }
    return lowest_[wanted_ - 1];
  }

 private:
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  void take_one(float value) {
    nan_ = nan_ || std::isnan(value);
    for (int k = 0; k < wanted_; ++k) {
      if (value < lowest_[k]) std::swap(value, lowest_[k]);
    }
  }

  int wanted_;
  Floats best_[3] = {Floats{} + kInf, Floats{} + kInf, Floats{} + kInf};
  Ints unordered_ = Ints{};
  float lowest_[3] = {kInf, kInf, kInf};
  bool nan_ = false;
};

float smallest(const float* values, int count, int wanted) {
  Smallest smallest(wanted);
  smallest.take(values, count);
  return smallest.result();
}

}  // namespace

void exact_distances(const float* const* weights, const float* const* rows, int count, int inputs,
                     float* out) {
  constexpr int kChains = 8;
  int k = 0;
  for (; k + kChains <= count; k += kChains) {
    float sum[kChains] = {};
    for (int i = 0; i < inputs; ++i) {
      for (int c = 0; c < kChains; ++c)
        sum[c] = add_square(sum[c], double(weights[k + c][i]), rows[k + c][i]);
    }
    for (int c = 0; c < kChains; ++c)
      out[k + c] = sum[c];
  }
  for (; k < count; ++k)
    out[k] = squared_distance(weights[k], 1, rows[k], inputs);
}

DistanceBounds::DistanceBounds(int inputs) {
  const double n = inputs;
  const double u = kFloatRoundoff;
  const double v = kDoubleRoundoff;
  const double eps = u + v + u * v;
  grow_ = std::exp(3 * std::log1p(v) + n * std::log1p(eps) - (n + 2) * std::log1p(-u)) *
          (1 + kEvaluationMargin);
  shrink_ = std::exp(3 * std::log1p(-v) + n * std::log1p(-eps) - (n + 2) * std::log1p(u)) *
            (1 - kEvaluationMargin);
  absolute_ = 2 * n * 0x1p-149;
  exact_shrink_ = std::exp(3 * std::log1p(-v) + n * std::log1p(-eps)) * (1 - kEvaluationMargin);
  approximate_grow_ = std::exp((n + 2) * std::log1p(u)) * (1 + kEvaluationMargin);
}

double DistanceBounds::least_sum(double bound) const {
  return (bound + absolute_) / exact_shrink_ * (1 + kEvaluationMargin);
}

float DistanceBounds::sum_limit(double sum) const {
  const double limit = (approximate_grow_ * sum + absolute_) * (1 + kEvaluationMargin);
  float rounded = float(limit);
  if (double(rounded) < limit)
    rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
  return rounded;
}

double DistanceBounds::upper(float approximate) const {
  return grow_ * (double(approximate) + absolute_) + absolute_;
}

float DistanceBounds::limit(double bound) const {
  const double limit = ((bound + absolute_) / shrink_ + absolute_) * (1 + kEvaluationMargin);
  float rounded = float(limit);
  if (double(rounded) < limit)
    rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
  return rounded;
}

int DistanceBounds::candidates(const float* approximate, int units, int wanted, int* out) const {
  if (units <= wanted) {
    for (int m = 0; m < units; ++m)
      out[m] = m;
    return units;
  }
  const double bound = upper(smallest(approximate, units, wanted));
  // NaN fails this too.
  if (!(bound < kLargestBound)) return -1;
  // Every unit whose approximate distance exceeds the limit has a lower bound
  // above `bound`, which `wanted` units' distances do not exceed.
  return at_most(approximate, 0, units, limit(bound), out);
}

int DistanceBounds::candidates(const float* approximate, const float* minima, int panel_units,
                               int units, int wanted, int* out) const {
  const int panels = (units + panel_units - 1) / panel_units;
  if (units <= wanted || panels < wanted) return candidates(approximate, units, wanted, out);
  // The wanted-th smallest panel minimum is at least the wanted-th smallest
  // distance: the panels whose minima lie within its limit hold every
  // candidate. (Units past the last are infinitely far.)
  const double rough = upper(smallest(minima, panels, wanted));
  if (!(rough < kLargestBound)) return candidates(approximate, units, wanted, out);
  const float rough_limit = limit(rough);
  Smallest smallest(wanted);
  for (int p = 0; p < panels; ++p) {
    if (!(minima[p] <= rough_limit)) continue;
    const int first = p * panel_units;
    smallest.take(approximate + first, std::min(units, first + panel_units) - first);
  }
  // Never above rough_limit, so no candidate lies outside these panels.
  const float rounded = limit(upper(smallest.result()));
  int count = 0;
  for (int p = 0; p < panels; ++p) {
    if (!(minima[p] <= rough_limit)) continue;
    const int first = p * panel_units;
    count +=
        at_most(approximate, first, std::min(units, first + panel_units), rounded, out + count);
  }
  return count;
}

float DistanceBounds::least(const float* values, int count) {
  return smallest(values, count, 1);
}

float DistanceBounds::least_but(const float* values, int count, std::uint64_t left_out) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  Ints bits;
  for (int k = 0; k < kLanes; ++k)
    bits[k] = 1 << k;
  Floats least = Floats{} + inf;
  Ints unordered = Ints{};
  int m = 0;
  for (; m + kLanes <= count; m += kLanes) {
    const Ints out = (bits & static_cast<int>(left_out >> m & 0xff)) != 0;
    const Floats value = out ? Floats{} + inf : load(values + m);
    unordered |= value != value;
    least = lesser(least, value);
  }
  float result = inf;
  bool nan = any(unordered);
  for (int k = 0; k < kLanes; ++k)
    result = least[k] < result ? least[k] : result;
  for (; m < count; ++m) {
    if ((left_out >> m & 1) != 0) continue;
    nan = nan || values[m] != values[m];
    result = values[m] < result ? values[m] : result;
  }
  return nan ? std::numeric_limits<float>::quiet_NaN() : result;
}

int DistanceBounds::at_most(const float* values, int first, int last, float limit, int* out) {
  int count = 0;
  int m = first;
  const Floats limits = Floats{} + limit;
  for (; m + kLanes <= last; m += kLanes) {
    if (!any(load(values + m) <= limits)) continue;
    for (int k = m; k < m + kLanes; ++k) {
      if (values[k] <= limit) out[count++] = k;
    }
  }
  for (; m < last; ++m) {
    if (values[m] <= limit) out[count++] = m;
  }
  return count;
}

}  // namespace qnet
