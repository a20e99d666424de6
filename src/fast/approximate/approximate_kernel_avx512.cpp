// The approximate kernels in AVX-512 vectors, compiled with the
// set's flags (platform/processors.h) and called only where it runs.
#include "fast/approximate/approximate_kernel_body.h"
#include "fast/approximate/approximate_vectors.h"

namespace qnet::approximate_kernels {

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX2__) && defined(__FMA__)
extern const Table kAvx512 = table<Avx512>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx512 = Table{0, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::approximate_kernels
