// The approximate kernels in AVX2 vectors, compiled with the
// set's flags (platform/processors.h) and called only where it runs.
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
