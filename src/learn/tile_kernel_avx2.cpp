// The tile kernels in AVX2 vectors of four doubles; this file is compiled
// with -mavx2 and called only where the processor has it.
#include <immintrin.h>

#include "learn/tile_kernel_body.h"

namespace qnet::tile_kernels {
#if defined(__AVX2__)
namespace {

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
  static Wide subtract(Wide a, Wide b) { return _mm256_sub_pd(a, b); }
  static Wide add(Wide a, Wide b) { return _mm256_add_pd(a, b); }
  static Wide multiply(Wide a, Wide b) { return _mm256_mul_pd(a, b); }
  static unsigned above(Sum sum, float bound) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnle_ps(sum, _mm_set1_ps(bound))));
  }
  static void store(float* to, Sum sum) { _mm_storeu_ps(to, sum); }
};

}  // namespace

extern const Table kAvx2 = table<Avx2>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx2 = Table{0, 0, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::tile_kernels
