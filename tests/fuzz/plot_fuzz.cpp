#include <cstddef>
#include <cstdint>
#include <new>

#include "fuzz/plot_target.h"

void cap_allocations(bool on);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cap_allocations(true);
  try {
    qnet::plot::testing::fuzz_plot(data, size);
  } catch (const std::bad_alloc&) {
    // qnet-plot says "out of memory" and ends with status 1.
  }
  cap_allocations(false);
  return 0;
}
