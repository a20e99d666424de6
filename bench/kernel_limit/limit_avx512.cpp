/*
 * Instantiates the shared step loop for the AVX-512 vectors when built with their flags, otherwise
 * returns zeros.
 */
#include "kernel_limit/limit_body.h"

namespace qnet::kernel_limit {

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX2__) && defined(__FMA__)
Steps avx512() {
  return steps<tile_kernels::Avx512>();
}
#else
// Built without the instructions.
Steps avx512() {
  return Steps{0, nullptr};
}
#endif

}  // namespace qnet::kernel_limit
