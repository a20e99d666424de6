// The forward computation: distances to the prototypes, and recall from the
// three nearest of them.
#pragma once

#include "net/network.h"

namespace qnet {

// Each middle unit's value becomes its squared distance from the input.
void compute_distances(Network& network);
constexpr int kPicks = 3;

// Recall's picks among values in unit order (they are raised by the pick
// offset as they are picked), with the distances of the picks.
void pick_three(float* values, int count, int* picked, float* distance);
// The normalised inverse distances; the distances are floored first.
void pick_coefficients(float* distance, float* coefficient);

// Middle units end with the three picks' coefficients, outputs with the answer.
void recall(Network& network);

}  // namespace qnet
