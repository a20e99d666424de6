// The tile kernels in AVX-512 vectors of eight doubles; this file is compiled
// with -mavx512f -mavx512vl and called only where the processor has both.
// The sums are eight floats in 256-bit registers, compared under masks:
// those are AVX-512VL instructions.
#include <immintrin.h>

#include "learn/tile_kernel_body.h"

namespace qnet::tile_kernels {
#if defined(__AVX512F__) && defined(__AVX512VL__)
namespace {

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
  static Wide subtract(Wide a, Wide b) { return _mm512_sub_pd(a, b); }
  static Wide add(Wide a, Wide b) { return _mm512_add_pd(a, b); }
  static Wide multiply(Wide a, Wide b) { return _mm512_mul_pd(a, b); }
  static unsigned above(Sum sum, float bound) {
    return _mm256_cmp_ps_mask(sum, _mm256_set1_ps(bound), _CMP_NLE_UQ);
  }
  static void store(float* to, Sum sum) { _mm256_storeu_ps(to, sum); }
};

}  // namespace

extern const Table kAvx512 = table<Avx512>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx512 = Table{0, 0, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::tile_kernels
