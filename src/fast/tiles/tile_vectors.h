// The vector operations of the exact kernel, one set for each instruction
// set: kWidth doubles a vector; Sum holds kWidth floats, Wide kWidth doubles
// and takes the arithmetic operators lane by lane; above(sum, bound) gives the mask of the lanes
// whose sum is not at or below the bound (a NaN sum counts as above). A set is defined only where
// the file including this one is compiled with its instructions; everything has internal linkage,
// so no copy built for one set stands in for another's.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace qnet::tile_kernels {
namespace {

// The compiler's generic vectors of two doubles: SSE2 on every x86-64
// processor, and whatever any other processor offers.
struct Portable {
  static constexpr int kWidth = 2;
  static constexpr int kMostChains = 12;
  static constexpr unsigned kAllLanes = 0x3;
  typedef float Sum __attribute__((vector_size(8)));
  typedef double Wide __attribute__((vector_size(16)));
  typedef int Mask __attribute__((vector_size(8)));

  static Sum zero() { return Sum{0.0f, 0.0f}; }
  static Wide load(const double* from) {
    Wide wide;
    __builtin_memcpy(&wide, from, sizeof wide);
    return wide;
  }
  static Wide broadcast(const double* from) { return Wide{*from, *from}; }
  static Wide widen(Sum sum) { return __builtin_convertvector(sum, Wide); }
  static Sum narrow(Wide wide) { return __builtin_convertvector(wide, Sum); }
  static unsigned above(Sum sum, float bound) {
    const Mask at_or_below = sum <= Sum{bound, bound};
    return (at_or_below[0] == 0 ? 1u : 0u) | (at_or_below[1] == 0 ? 2u : 0u);
  }
  static void store(float* to, Sum sum) { __builtin_memcpy(to, &sum, sizeof sum); }
};

#if defined(__AVX2__) && defined(__FMA__)
struct Avx2 {
  static constexpr int kWidth = 4;
  static constexpr int kMostChains = 12;
  static constexpr unsigned kAllLanes = 0xF;
  using Sum = __m128;
  using Wide = __m256d;

  static Sum zero() { return _mm_setzero_ps(); }
  static Wide load(const double* from) { return _mm256_loadu_pd(from); }
  static Wide broadcast(const double* from) { return _mm256_broadcast_sd(from); }
  static Wide widen(Sum sum) { return _mm256_cvtps_pd(sum); }
  static Sum narrow(Wide wide) { return _mm256_cvtpd_ps(wide); }
  static unsigned above(Sum sum, float bound) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnle_ps(sum, _mm_set1_ps(bound))));
  }
  static void store(float* to, Sum sum) { _mm_storeu_ps(to, sum); }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX2__) && defined(__FMA__)
// The sums are eight floats in 256-bit registers, compared under masks:
// those are AVX-512VL instructions.
struct Avx512 {
  static constexpr int kWidth = 8;
  static constexpr int kMostChains = 8;
  static constexpr unsigned kAllLanes = 0xFF;
  using Sum = __m256;
  using Wide = __m512d;

  static Sum zero() { return _mm256_setzero_ps(); }
  static Wide load(const double* from) { return _mm512_loadu_pd(from); }
  static Wide broadcast(const double* from) { return _mm512_set1_pd(*from); }
  // The zero-masked forms: the plain ones start from an undefined register,
  // which GCC 12 takes for an uninitialised read.
  static Wide widen(Sum sum) { return _mm512_maskz_cvtps_pd(0xFF, sum); }
  static Sum narrow(Wide wide) { return _mm512_maskz_cvtpd_ps(0xFF, wide); }
  static unsigned above(Sum sum, float bound) {
    return _mm256_cmp_ps_mask(sum, _mm256_set1_ps(bound), _CMP_NLE_UQ);
  }
  static void store(float* to, Sum sum) { _mm256_storeu_ps(to, sum); }
};
#endif

// The model's steps (learn/arithmetic.h) in V's lanes, each sum narrowed to floats.
template <class V>
struct Narrowed {
  using Wide = typename V::Wide;
  static typename V::Sum round(Wide x) { return V::narrow(x); }
};

}  // namespace
}  // namespace qnet::tile_kernels
