/*
 * Instantiates the shared step loop with the portable vector type.
 */
#include "kernel_limit/limit_body.h"

namespace qnet::kernel_limit {

Steps portable() {
  return steps<tile_kernels::Portable>();
}

}  // namespace qnet::kernel_limit
