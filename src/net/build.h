// Building, clearing and randomising the network.
#pragma once

#include "net/network.h"

namespace qnet {

struct State;

// Appends a layer of count units; after the first layer each unit gets one
// weight from every unit of the layer before it, then its bias weight, all 0.0.
// Throws std::bad_alloc.
void make_layer(Network& network, int count);
// The index of the unit, or -1 after "bad layer number" or "there is no unit".
int locate_unit(State& state, int layer_number, int unit_number);
void clear_weights(State& state);
void randomize_weights(State& state, float range);

}  // namespace qnet
