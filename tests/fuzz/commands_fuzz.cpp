/*
 * Runs the command target on each input while large allocations are made to fail.
 */
#include <cstddef>
#include <cstdint>

#include "support/fuzz_targets.h"

void cap_allocations(bool on);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cap_allocations(true);
  qnet::testing::fuzz_commands(data, size);
  cap_allocations(false);
  return 0;
}
