#include "kernel_limit/limit_body.h"

namespace qnet::kernel_limit {

#if defined(__AVX2__) && defined(__FMA__)
Steps avx2() {
  return steps<tile_kernels::Avx2>();
}
#else
// Built without the instructions.
Steps avx2() {
  return Steps{0, nullptr};
}
#endif

}  // namespace qnet::kernel_limit
