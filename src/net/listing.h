// Listings of a layer's unit values and of the weights into one unit.
#pragma once

#include <cstdint>

#include "net/network.h"
#include "patterns/set_stats.h"
#include "settings/break_walk.h"

namespace qnet {

struct State;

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
