// The small-layer kernels in the portable build's vectors.
#include "fast/small/small_kernel_body.h"
#include "fast/small/small_vectors.h"

namespace qnet::small_kernels {

extern const Table kPortable = table<Portable>();

}  // namespace qnet::small_kernels
