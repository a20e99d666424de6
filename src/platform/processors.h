// How many processors the program may run on, and what they can do.
#pragma once

namespace qnet {

// The processors in this process's affinity mask (so `taskset -c 0` gives
// 1); at least 1.
int processors_available();

// The instruction sets of the vector kernels, narrowest first. Every kernel
// family is compiled once for each set with the same flags, and a set is run
// only where the processor has every feature those flags enable:
//   kAvx2    AVX2 and FMA                  (-mavx2 -mfma)
//   kAvx512  AVX-512F and VL, AVX2 and FMA  (-mavx512f -mavx512vl -mavx2 -mfma)
// kBest is a request only: the widest set that runs.
enum class Vectors { kPortable, kAvx2, kAvx512, kBest };
constexpr int kVectorSets = 3;
constexpr Vectors kEveryVectors[kVectorSets] = {Vectors::kPortable, Vectors::kAvx2,
                                                Vectors::kAvx512};
const char* vectors_name(Vectors vectors);

// A group of sets, bit i for the set numbered i.
using VectorSets = unsigned;
constexpr VectorSets vectors_bit(Vectors vectors) {
  return 1u << static_cast<int>(vectors);
}

// The processor's features that the sets need, as bits.
namespace features {
constexpr unsigned kAvx2 = 1;
constexpr unsigned kFma = 2;
constexpr unsigned kAvx512F = 4;
constexpr unsigned kAvx512VL = 8;
}  // namespace features

// Those this processor has (and its system saves the registers of); none off x86.
unsigned processor_features();
// The sets a processor with these features runs; always the portable one.
VectorSets runnable_vectors(unsigned features);

// The one rule by which every kernel family picks its set: the widest set,
// no wider than the one requested, that the processor runs and that the
// family was compiled for; the portable set, which always is, where none is.
Vectors choose_vectors(Vectors requested, VectorSets runnable, VectorSets compiled);
// The same for this processor.
Vectors choose_vectors(Vectors requested, VectorSets compiled);

// A kernel family's tables, one for each set in the order of kEveryVectors;
// a table whose file was built without its set's instructions has a width of 0.
template <class Table, int Table::*kWidth>
struct KernelTables {
  const Table* tables[kVectorSets];

  Vectors chosen(Vectors requested) const {
    VectorSets compiled = 0;
    for (int set = 0; set < kVectorSets; ++set) {
      if (tables[set]->*kWidth > 0) compiled |= vectors_bit(kEveryVectors[set]);
    }
    return choose_vectors(requested, compiled);
  }
  const Table& table(Vectors requested) const {
    return *tables[static_cast<int>(chosen(requested))];
  }
};

}  // namespace qnet
