// The tile kernels in AVX2 vectors; this file is compiled with -mavx2 and
// called only where the processor has it.
#include "fast/tiles/tile_kernel_body.h"
#include "fast/tiles/tile_vectors.h"

namespace qnet::tile_kernels {

#if defined(__AVX2__)
extern const Table kAvx2 = table<Avx2>();
#else
// Built without the instructions: never chosen.
extern const Table kAvx2 = Table{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace qnet::tile_kernels
