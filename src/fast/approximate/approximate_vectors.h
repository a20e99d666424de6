// The vector operations of the approximate kernels, one set for each
// instruction set: kLanes floats a vector, add_square(sum, d) = sum + d * d,
// fused where the set has it. A set is defined only where the file including
// this one is compiled with its instructions; everything has internal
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
