// The vectors of the small-layer kernels, one set for each instruction set:
// Doubles holds kWidth doubles (one register), Longs as many masks of them,
// Floats and Ints as many floats and masks of those. A set is defined only
// where the file including this one is compiled with its instructions;
// everything has internal linkage.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace qnet::small_kernels {
namespace {

// Two doubles a vector: SSE2 on every x86-64 processor, whatever any other
// processor offers.
struct Portable {
  static constexpr int kWidth = 2;
  typedef double Doubles __attribute__((vector_size(16)));
  typedef long long Longs __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
  typedef int Ints __attribute__((vector_size(8)));

  static Doubles widen(Floats x) { return __builtin_convertvector(x, Doubles); }
  static Floats narrow(Doubles x) { return __builtin_convertvector(x, Floats); }
  static Floats sqrt(Floats x) {
    for (int l = 0; l < kWidth; ++l)
      x[l] = __builtin_sqrtf(x[l]);
    return x;
  }
};

#if defined(__AVX2__) && defined(__FMA__)
struct Avx2 {
  static constexpr int kWidth = 4;
  typedef double Doubles __attribute__((vector_size(32)));
  typedef long long Longs __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
  typedef int Ints __attribute__((vector_size(16)));

  // GCC's generic conversions take these apart in halves.
  static Doubles widen(Floats x) { return _mm256_cvtps_pd(x); }
  static Floats narrow(Doubles x) { return _mm256_cvtpd_ps(x); }
  static Floats sqrt(Floats x) { return _mm_sqrt_ps(x); }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX2__) && defined(__FMA__)
struct Avx512 {
  static constexpr int kWidth = 8;
  typedef double Doubles __attribute__((vector_size(64)));
  typedef long long Longs __attribute__((vector_size(64)));
  typedef float Floats __attribute__((vector_size(32)));
  typedef int Ints __attribute__((vector_size(32)));

  // The zero-masked forms: the plain ones start from an undefined register,
  // which GCC 12 takes for an uninitialised read.
  static Doubles widen(Floats x) { return _mm512_maskz_cvtps_pd(0xFF, x); }
  static Floats narrow(Doubles x) { return _mm512_maskz_cvtpd_ps(0xFF, x); }
  static Floats sqrt(Floats x) { return _mm256_sqrt_ps(x); }
};
#endif

}  // namespace
}  // namespace qnet::small_kernels
