// The vector operations of the approximate kernels, one set for each
// instruction set: kLanes floats a vector, add_square(sum, d) = sum + d * d
// and multiply_add(sum, a, b) = sum + a * b, fused where the set has it;
// lesser and smallest_lane take no NaN, which unordered(a, b) finds in either;
// total adds the lanes in any order. A set is defined
// only where the file including this one is compiled with its instructions; everything has internal
// linkage, so no copy built for one set stands in for another's.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace qnet::approximate_kernels {
namespace {

// The compiler's generic vectors of four floats: SSE2 on every x86-64
// processor, and whatever any other processor offers.
struct Portable {
  static constexpr int kLanes = 4;
  typedef float Vector __attribute__((vector_size(16)));

  static Vector zero() { return Vector{0.0f, 0.0f, 0.0f, 0.0f}; }
  static Vector load(const float* from) {
    Vector vector;
    __builtin_memcpy(&vector, from, sizeof vector);
    return vector;
  }
  static Vector broadcast(const float* from) { return Vector{*from, *from, *from, *from}; }
  static Vector subtract(Vector a, Vector b) { return a - b; }
  static Vector add_square(Vector sum, Vector d) { return sum + d * d; }
  static Vector multiply_add(Vector sum, Vector a, Vector b) { return sum + a * b; }
  static Vector lesser(Vector a, Vector b) { return a < b ? a : b; }
  static float smallest_lane(Vector v) {
    const float low = v[0] < v[1] ? v[0] : v[1];
    const float high = v[2] < v[3] ? v[2] : v[3];
    return low < high ? low : high;
  }
  static float total(Vector v) { return (v[0] + v[1]) + (v[2] + v[3]); }
  static bool unordered(Vector a, Vector b) {
    for (int k = 0; k < kLanes; ++k) {
      if (a[k] != a[k] || b[k] != b[k]) return true;
    }
    return false;
  }
  static float lane(Vector vector, int k) { return vector[k]; }
  static void store(float* to, Vector vector) { __builtin_memcpy(to, &vector, sizeof vector); }
};

#if defined(__AVX2__) && defined(__FMA__)
struct Avx2 {
  static constexpr int kLanes = 8;
  using Vector = __m256;

  static Vector zero() { return _mm256_setzero_ps(); }
  static Vector load(const float* from) { return _mm256_loadu_ps(from); }
  static Vector broadcast(const float* from) { return _mm256_broadcast_ss(from); }
  static Vector subtract(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
  static Vector add_square(Vector sum, Vector d) { return _mm256_fmadd_ps(d, d, sum); }
  static Vector multiply_add(Vector sum, Vector a, Vector b) { return _mm256_fmadd_ps(a, b, sum); }
  static Vector lesser(Vector a, Vector b) { return _mm256_min_ps(a, b); }
  static bool unordered(Vector a, Vector b) {
    return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_UNORD_Q)) != 0;
  }
  static float total(Vector v) {
    __m128 m = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_add_ps(m, _mm_movehl_ps(m, m));
    m = _mm_add_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
  }
  static float smallest_lane(Vector v) {
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
  }
  static float lane(Vector vector, int k) {
    float lanes[kLanes];
    _mm256_storeu_ps(lanes, vector);
    return lanes[k];
  }
  static void store(float* to, Vector vector) { _mm256_storeu_ps(to, vector); }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX2__) && defined(__FMA__)
struct Avx512 {
  static constexpr int kLanes = 16;
  using Vector = __m512;

  static Vector zero() { return _mm512_setzero_ps(); }
  static Vector load(const float* from) { return _mm512_loadu_ps(from); }
  static Vector broadcast(const float* from) { return _mm512_set1_ps(*from); }
  static Vector subtract(Vector a, Vector b) { return _mm512_sub_ps(a, b); }
  static Vector add_square(Vector sum, Vector d) { return _mm512_fmadd_ps(d, d, sum); }
  static Vector multiply_add(Vector sum, Vector a, Vector b) { return _mm512_fmadd_ps(a, b, sum); }
  // The masked form: the plain one starts from an undefined register,
  // which the compiler warns of.
  static Vector lesser(Vector a, Vector b) { return _mm512_mask_min_ps(a, 0xffff, a, b); }
  static bool unordered(Vector a, Vector b) { return _mm512_cmp_ps_mask(a, b, _CMP_UNORD_Q) != 0; }
  static float total(Vector v) {
    const __m256 low = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 high = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256 half = _mm256_add_ps(low, high);
    __m128 m = _mm_add_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1));
    m = _mm_add_ps(m, _mm_movehl_ps(m, m));
    m = _mm_add_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
  }
  static float smallest_lane(Vector v) {
    const __m256 low = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 high = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256 half = _mm256_min_ps(low, high);
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    m = _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
  }
  static float lane(Vector vector, int k) {
    float lanes[kLanes];
    _mm512_storeu_ps(lanes, vector);
    return lanes[k];
  }
  static void store(float* to, Vector vector) { _mm512_storeu_ps(to, vector); }
};
#endif

}  // namespace
}  // namespace qnet::approximate_kernels
