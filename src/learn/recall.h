// The forward computation: distances to the prototypes, and recall from the
// three nearest of them.
#pragma once

#include "learn/steps.h"
#include "net/network.h"

namespace qnet {

// Each middle unit's value becomes its squared distance from the input.
void compute_distances(Network& network);
// Middle units end with the three picks' coefficients, outputs with the answer.
void recall(Network& network);

}  // namespace qnet
