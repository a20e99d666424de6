// The tile kernels in the compiler's generic vectors of two doubles: SSE2 on
// every x86-64 processor, and whatever any other processor offers.
#include "learn/tile_kernel_body.h"

namespace qnet::tile_kernels {
namespace {

struct Portable {
  static constexpr int kWidth = 2;
  static constexpr int kMostChains = 12;
  // One bit a lane, as above() sets them: 0x3 is both.
  static constexpr unsigned kAllLanes = 0x3;
  typedef float Sum __attribute__((vector_size(8)));
  typedef double Wide __attribute__((vector_size(16)));
  typedef int Mask __attribute__((vector_size(8)));

  static Sum zero() { return Sum{0.0f, 0.0f}; }
  static Wide load(const double* from) {
    Wide wide;
    // A copy asks no alignment of from, where a load through a Wide pointer would need 16 bytes.
    __builtin_memcpy(&wide, from, sizeof wide);
    return wide;
  }
  static Wide broadcast(const double* from) { return Wide{*from, *from}; }
  static Wide widen(Sum sum) { return __builtin_convertvector(sum, Wide); }
  static Sum narrow(Wide wide) { return __builtin_convertvector(wide, Sum); }
  static Wide subtract(Wide a, Wide b) { return a - b; }
  static Wide add(Wide a, Wide b) { return a + b; }
  static Wide multiply(Wide a, Wide b) { return a * b; }
  // Bit i is set when lane i is not at or below bound, so a NaN lane counts as above. Sums {3, 1}
  // against 2 give the mask {0, -1} and the result 1.
  static unsigned above(Sum sum, float bound) {
    const Mask at_or_below = sum <= Sum{bound, bound};
    return (at_or_below[0] == 0 ? 1u : 0u) | (at_or_below[1] == 0 ? 2u : 0u);
  }
  static void store(float* to, Sum sum) { __builtin_memcpy(to, &sum, sizeof sum); }
};

}  // namespace

extern const Table kPortable = table<Portable>();

}  // namespace qnet::tile_kernels
