// The exact model's step (add_square), as fast as the processor allows it: the sums of many
// independent chains stay in registers, the weights come from a few cache lines, nothing else runs.
// No timing here: this file is compiled with one instruction set's flags and
// must take nothing from the standard library that the rest could link to.
#pragma once

#include "fast/tiles/tile_vectors.h"
#include "kernel_limit/kernel_limit.h"
#include "learn/arithmetic.h"

namespace qnet::kernel_limit {
namespace {

constexpr int kRows = 16;

template <class V>
typename V::Sum load_floats(const float* from) {
  typename V::Sum sum;
  __builtin_memcpy(&sum, from, sizeof sum);
  return sum;
}

// Makes `steps` steps of kChains vectors; the weights widened beforehand
// (two conversions a vector) or widened at every step (three).
template <class V, int kChains, bool kWidened>
float run_steps(long steps, const double* wide, const float* narrow, const double* input) {
  using Sum = typename V::Sum;
  using Wide = typename V::Wide;
  Sum sum[kChains];
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c)
    sum[c] = V::zero();
  for (long step = 0; step < steps; ++step) {
    const long row = (step & (kRows - 1)) * kChains * V::kWidth;
    const Wide value = V::broadcast(input + (step & (kRows - 1)));
#pragma GCC unroll 16
    for (int c = 0; c < kChains; ++c) {
      const Wide weight = kWidened ? V::load(wide + row + c * V::kWidth)
                                   : V::widen(load_floats<V>(narrow + row + c * V::kWidth));
      sum[c] = add_square<tile_kernels::Narrowed<V>>(V::widen(sum[c]), weight, value);
    }
  }
  float out[kChains * V::kWidth];
#pragma GCC unroll 16
  for (int c = 0; c < kChains; ++c)
    V::store(out + c * V::kWidth, sum[c]);
  float total = 0.0f;
  for (float value : out)
    total += value;
  return total;
}

// The steps in V's vectors, with as many chains as V's kernel uses at most:
// enough that each step's latency hides behind the others' work.
template <class V>
float run(long steps, bool widened) {
  constexpr int kChains = V::kMostChains;
  alignas(64) double wide_weights[kRows * kChains * V::kWidth];
  alignas(64) float narrow_weights[kRows * kChains * V::kWidth];
  double inputs[kRows];
  for (int i = 0; i < kRows * kChains * V::kWidth; ++i) {
    narrow_weights[i] = float(i % 7) * 0.125f;
    wide_weights[i] = narrow_weights[i];
  }
  for (int i = 0; i < kRows; ++i)
    inputs[i] = 0.25 * i;
  return widened ? run_steps<V, kChains, true>(steps, wide_weights, narrow_weights, inputs)
                 : run_steps<V, kChains, false>(steps, wide_weights, narrow_weights, inputs);
}

template <class V>
Steps steps() {
  return Steps{V::kMostChains * V::kWidth, &run<V>};
}

}  // namespace
}  // namespace qnet::kernel_limit
