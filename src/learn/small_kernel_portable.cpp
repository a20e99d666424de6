// The small-layer kernels in the portable build's vectors.
#include "learn/small_kernel_body.h"
#include "learn/small_vectors.h"

namespace qnet::small_kernels {

extern const Table kPortable = table<Portable>();

}  // namespace qnet::small_kernels
