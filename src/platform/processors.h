// How many processors the program may run on, and what they can do.
#pragma once

namespace qnet {

// The processors in this process's affinity mask (so `taskset -c 0` gives
// 1); at least 1.
int processors_available();

// The instruction sets that vector kernels are compiled for.
enum class Instructions { kAvx2, kFma, kAvx512F, kAvx512VL };

// Whether the processor has the set; never off x86.
bool processor_has(Instructions set);

}  // namespace qnet
