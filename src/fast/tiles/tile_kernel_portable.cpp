// The tile kernels in the portable build's vectors.
#include "fast/tiles/tile_kernel_body.h"
#include "fast/tiles/tile_vectors.h"

namespace qnet::tile_kernels {

extern const Table kPortable = table<Portable>();

}  // namespace qnet::tile_kernels
