/*
 * Counts the processors the scheduler may give this process and picks the instruction set a kernel
 * family runs with. The processor's feature bits become a group of runnable sets, which is
 * intersected with the sets the family was compiled for and capped by the request. The runnable
 * group is worked out once per process, so later choices cost only the short search.
 */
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
    // EINVAL means the set is smaller than the kernel's own mask, so the size doubles and the call
    // is tried again; a larger set would not cure another error.
    if (errno != EINVAL) return 1;
  }
  return 1;
}

const char* vectors_name(Vectors vectors) {
  switch (vectors) {
    case Vectors::kPortable:
      return "portable";
    case Vectors::kAvx2:
      return "AVX2";
    case Vectors::kAvx512:
      return "AVX-512";
    case Vectors::kBest:
      break;
  }
  return "best";
}

unsigned processor_features() {
#if defined(__x86_64__) || defined(__i386__)
  // These look at the system's saved register state too, not only at the
  // processor's own flags.
  __builtin_cpu_init();
  unsigned found = 0;
  if (__builtin_cpu_supports("avx2")) found |= features::kAvx2;
  if (__builtin_cpu_supports("fma")) found |= features::kFma;
  if (__builtin_cpu_supports("avx512f")) found |= features::kAvx512F;
  if (__builtin_cpu_supports("avx512vl")) found |= features::kAvx512VL;
  return found;
#else
  return 0;
#endif
}

VectorSets runnable_vectors(unsigned found) {
  constexpr unsigned kAvx2 = features::kAvx2 | features::kFma;
  constexpr unsigned kAvx512 = kAvx2 | features::kAvx512F | features::kAvx512VL;
  VectorSets sets = vectors_bit(Vectors::kPortable);
  // Every needed bit must be there: found = 5, AVX2 and AVX-512F without FMA, passes neither test
  // and leaves the portable set alone.
  if ((found & kAvx2) == kAvx2) sets |= vectors_bit(Vectors::kAvx2);
  if ((found & kAvx512) == kAvx512) sets |= vectors_bit(Vectors::kAvx512);
  return sets;
}

Vectors choose_vectors(Vectors requested, VectorSets runnable, VectorSets compiled) {
  const VectorSets usable = runnable & compiled;
  // Goes from the widest set down, and kBest compares above all of them. With runnable 7, compiled
  // 3 and kBest requested, usable is 3: kAvx512 is passed over and kAvx2 returned.
  for (int set = kVectorSets - 1; set > 0; --set) {
    const Vectors vectors = kEveryVectors[set];
    if (vectors <= requested && (usable & vectors_bit(vectors)) != 0) return vectors;
  }
  return Vectors::kPortable;
}

Vectors choose_vectors(Vectors requested, VectorSets compiled) {
  static const VectorSets runnable = runnable_vectors(processor_features());
  return choose_vectors(requested, runnable, compiled);
}

}  // namespace qnet
