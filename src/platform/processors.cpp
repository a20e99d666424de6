#include "platform/processors.h"

#include <sched.h>

#include <cerrno>

namespace qnet {

int processors_available() {
  // A machine with more processors than a cpu_set_t holds needs a larger set.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 1;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int result = sched_getaffinity(0, bytes, set);
    const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (result == 0) return count > 0 ? count : 1;
    if (errno != EINVAL) return 1;
  }
  return 1;
}

}  // namespace qnet
