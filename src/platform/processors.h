// How many processors the program may run on.
#pragma once

namespace qnet {

// The processors in this process's affinity mask (so `taskset -c 0` gives
// 1); at least 1.
int processors_available();

}  // namespace qnet
