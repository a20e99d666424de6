// Listings of a layer's unit values and of the weights into one unit.
#pragma once

#include <cstdint>

#include "net/network.h"
#include "patterns/set_stats.h"
#include "settings/settings.h"

namespace qnet {

struct State;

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

// number 0 lists no pattern number, error or marks. 1 when the user stopped
// the output at "More?".
int list_unit_values(State& state, std::int64_t number, const Layer& layer, float error = 0.0f,
                     Marks marks = {});
// The same for values and targets of count units kept elsewhere.
int list_unit_values(State& state, std::int64_t number, const float* values, const float* targets,
                     int count, float error, Marks marks);
// layer_number counts from 1; unit_index from 0.
void list_weights(State& state, int layer_number, int unit_index);

}  // namespace qnet
