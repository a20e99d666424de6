// The tile kernels in AVX-512 vectors; this file is compiled with -mavx512f
// -mavx512vl and called only where the processor has both.
#include "fast/tiles/tile_kernel_body.h"
#include "fast/tiles/tile_vectors.h"

namespace qnet::tile_kernels {

#if defined(__AVX512F__) && defined(__AVX512VL__)
extern const Table kAvx512 = table<Avx512>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx512 = Table{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::tile_kernels
