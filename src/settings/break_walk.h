// The walk over break_positions that every listing of values takes: the unit
// listings and the targets that o prints.
#pragma once

#include <array>
#include <cstddef>

#include "settings/settings.h"

namespace qnet {

// Walks break_positions beside a listing of values counted from 1. With equal
// entries only one break is made at that count, and the walk then waits at
// the repeated entry.
class BreakWalk {
 public:
  explicit BreakWalk(const Settings& settings) : positions_(settings.break_positions) {}
  // Whether a break follows value k; asked once for each value, in order.
  bool break_after(int k) {
    if (k != positions_[next_]) return false;
    if (next_ + 1 < positions_.size()) ++next_;
    return true;
  }

 private:
  const std::array<int, 21>& positions_;
  std::size_t next_ = 1;
};

}  // namespace qnet
