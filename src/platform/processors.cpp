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

bool processor_has(Instructions set) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  switch (set) {
    case Instructions::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Instructions::kFma:
      return __builtin_cpu_supports("fma");
    case Instructions::kAvx512F:
      return __builtin_cpu_supports("avx512f");
    case Instructions::kAvx512VL:
      return __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  (void)set;
  return false;
#endif
}

}  // namespace qnet
