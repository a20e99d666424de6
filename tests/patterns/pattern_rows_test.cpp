// Pattern rows kept in blocks: the runs of rows that lie in one piece.
#include "patterns/pattern_rows.h"

#include <gtest/gtest.h>

namespace qnet::testing {
namespace {

TEST(PatternRows, ContiguousRowsLieOneAfterAnother) {
  PatternRows rows(3);
  for (int r = 0; r < 100; ++r)
    rows.append()[0] = float(r);
  rows.truncate(90);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::size_t run = rows.contiguous_rows(index);
    ASSERT_GE(run, 1u) << index;
    ASSERT_LE(index + run, rows.size()) << index;
    for (std::size_t k = 1; k < run; ++k)
      ASSERT_EQ(rows.row(index + k), rows.row(index) + 3 * k) << index << " + " << k;
  }
  EXPECT_EQ(rows.contiguous_rows(rows.size()), 0u);
}

}  // namespace
}  // namespace qnet::testing
