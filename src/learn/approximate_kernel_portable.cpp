// The approximate kernels in the portable build's vectors.
#include "learn/approximate_kernel_body.h"
#include "learn/approximate_vectors.h"

namespace qnet::approximate_kernels {

extern const Table kPortable = table<Portable>();

}  // namespace qnet::approximate_kernels
