/*
 * Passes each input to the weights target without capping allocations.
 */
#include <cstddef>
#include <cstdint>

#include "support/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qnet::testing::fuzz_weights(data, size);
  return 0;
}
