// The approximate kernels in the portable build's vectors.
#include "fast/approximate/approximate_kernel_body.h"
#include "fast/approximate/approximate_vectors.h"

namespace qnet::approximate_kernels {

extern const Table kPortable = table<Portable>();

}  // namespace qnet::approximate_kernels
