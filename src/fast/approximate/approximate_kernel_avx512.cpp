// The approximate kernels in AVX-512 vectors; this file is compiled with
// -mavx512f and called only where the processor has it.
#include "fast/approximate/approximate_kernel_body.h"
#include "fast/approximate/approximate_vectors.h"

namespace qnet::approximate_kernels {

#if defined(__AVX512F__)
extern const Table kAvx512 = table<Avx512>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx512 = Table{0, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::approximate_kernels
