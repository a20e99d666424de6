// The approximate kernels in AVX2 vectors with fused multiply-add; this file
// is compiled with -mavx2 -mfma and called only where the processor has both.
#include "fast/approximate/approximate_kernel_body.h"
#include "fast/approximate/approximate_vectors.h"

namespace qnet::approximate_kernels {

#if defined(__AVX2__) && defined(__FMA__)
extern const Table kAvx2 = table<Avx2>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx2 = Table{0, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::approximate_kernels
