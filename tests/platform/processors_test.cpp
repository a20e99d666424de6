// The one rule by which every kernel family picks its instruction set.
#include "platform/processors.h"

#include <gtest/gtest.h>

#include <string>

namespace qnet {
namespace {

constexpr unsigned kAvx2Only = features::kAvx2;
constexpr unsigned kAvx2Fma = features::kAvx2 | features::kFma;
constexpr unsigned kNoVL = kAvx2Fma | features::kAvx512F;
constexpr unsigned kAll = kNoVL | features::kAvx512VL;
constexpr VectorSets kEvery = 0x7;
constexpr VectorSets kNarrow = 0x3;  // built without the AVX-512 flags

TEST(Processors, ASetRunsOnlyWhereEveryFeatureItsFlagsEnableIsThere) {
  struct Case {
    unsigned features;
    VectorSets runnable;
  };
  const Case cases[] = {
      {0, 0x1},
      {kAvx2Only, 0x1},  // no fused multiply-add: the approximate kernels need it
      {features::kFma, 0x1},
      {kAvx2Fma, 0x3},
      {kNoVL, 0x3},  // the small and tile kernels use VL
      {features::kAvx512F | features::kAvx512VL, 0x1},
      {kAll & ~features::kFma, 0x1},
      {kAll, 0x7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runnable_vectors(c.features), c.runnable) << "features " << c.features;
  }
}

TEST(Processors, TheChosenSetRunsWasCompiledAndIsNoWiderThanAsked) {
  using enum Vectors;
  struct Case {
    unsigned features;
    VectorSets compiled;
    Vectors requested;
    Vectors chosen;
  };
  const Case cases[] = {
      // The widest there is, by what the processor has.
      {kAll, kEvery, kBest, kAvx512},
      {kNoVL, kEvery, kBest, kAvx2},
      {kAvx2Only, kEvery, kBest, kPortable},
      {0, kEvery, kBest, kPortable},
      // By what the build compiled.
      {kAll, kNarrow, kBest, kAvx2},
      {kAll, 0x1, kBest, kPortable},
      {kAll, 0x5, kBest, kAvx512},
      // A request that runs is taken.
      {kAll, kEvery, kAvx2, kAvx2},
      {kAll, kEvery, kPortable, kPortable},
      {kAll, kEvery, kAvx512, kAvx512},
      // One that does not falls back to the widest narrower set that does.
      {kAvx2Fma, kEvery, kAvx512, kAvx2},
      {kAvx2Only, kEvery, kAvx512, kPortable},
      {0, kEvery, kAvx2, kPortable},
      {kAll, kNarrow, kAvx512, kAvx2},
      {kAll, 0x5, kAvx2, kPortable},
      // A build without the portable table's bit still runs it.
      {0, 0x0, kBest, kPortable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_vectors(c.requested, runnable_vectors(c.features), c.compiled), c.chosen)
        << "features " << c.features << ", compiled " << c.compiled << ", asked "
        << vectors_name(c.requested);
  }
}

}  // namespace
}  // namespace qnet
