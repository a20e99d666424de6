// Listings of a layer's unit values and of the weights into one unit.
#pragma once

#include <cstdint>

#include "net/network.h"

namespace qnet {

struct State;

// number 0 lists no pattern number, error or marks. 1 when the user stopped
// the output at "More?".
int list_unit_values(State& state, std::int64_t number, const Layer& layer, float error,
                     bool right_by_tolerance, bool right_by_maximum);
// layer_number counts from 1; unit_index from 0.
void list_weights(State& state, int layer_number, int unit_index);

// Called with current_char holding the command letter.
void command_list_values(State& state);
void command_list_weights(State& state);

}  // namespace qnet
